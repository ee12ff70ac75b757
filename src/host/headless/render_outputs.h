// The outputs a render writes, one class each, and the steps the run takes
// every one of them through: its files claimed, the run joined, the rest
// written at the end, its name in the closing line. The set commits them
// together, so an output never renames a file itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/metadata.h"
#include "files/output_set.h"
#include "host/headless/headless.h"
#include "host/headless/render.h"

namespace marquee::headless {

class RenderOutput {
 public:
  virtual ~RenderOutput() = default;

  // The files it writes, added to the run's set. The set takes every
  // output's files before any output's folder; a file and a folder that
  // clash are refused in either order.
  virtual files::OutputCheck claim_files(files::OutputSet& /*set*/, std::string& /*error*/) {
    return files::OutputCheck::ok;
  }
  virtual files::OutputCheck claim_folders(files::OutputSet& /*set*/, std::string& /*error*/) {
    return files::OutputCheck::ok;
  }
  // What else it needs, found before anything is opened: a run that could
  // not make the output would be for nothing.
  virtual bool ready(std::string& /*error*/) { return true; }
  // The set is open: its consumers join the run.
  virtual bool start(files::OutputSet& set, HeadlessOptions& run, std::string& error) = 0;
  // The run has ended: the rest of it written. False with error, naming
  // the output, when it could not be.
  virtual bool finish(const HeadlessResult& result, std::string& error) = 0;
  // The set is committed: what the closing line lists for it.
  virtual void name_written(files::OutputSet& set, std::vector<std::string>& names) const = 0;
};

using RenderOutputs = std::vector<std::unique_ptr<RenderOutput>>;

// The outputs the request names, in the order the run checks them after
// it ends and the closing line lists them.
RenderOutputs outputs_of(const RenderRequest& request, const Metadata& metadata);

}  // namespace marquee::headless
