// The studio's show folder: what its page reads and writes, through a
// single writer. Every edit is checked against the version the page read,
// written to the disk whole (a crash leaves the old file or the new one),
// and the show built again at once; the last good build stays what the page
// plays while an edit does not build. The HTTP side is server.h's; this
// side speaks in replies, so that it knows nothing of sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/studio/events.h"
#include "host/studio/show_files.h"

namespace marquee::studio {

class Exporter;

// An answer to one request: its status, body and headers.
struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

// {"error": message} with status.
Reply error_reply(int status, const std::string& message);

// What marquee-tool gives the studio from outside the libraries.
struct Hooks {
  // Any image as the show's picture, a PNG file's bytes; false with error.
  std::function<bool(std::span<const uint8_t> image, std::vector<uint8_t>& png, std::string& error)>
      convert_picture;
  // The standalone player of a presentation file; false with error.
  std::function<bool(std::span<const uint8_t> presentation, std::vector<uint8_t>& program,
                     std::string& error)>
      make_player;
};

class Studio {
 public:
  // dir: a show folder (it has a show.toml).
  Studio(const std::string& dir, Hooks hooks);
  ~Studio();
  Studio(const Studio&) = delete;
  Studio& operator=(const Studio&) = delete;

  // The folder's name as the user knows it.
  const std::string& display_name() const { return name_; }
  const std::string& dir() const { return dir_; }

  Reply folder();
  Reply read_file(const std::string& name);
  // Writes one file when it is still at version ("new": not there yet).
  Reply write_file(const std::string& name, const std::string& version, std::string_view body);
  // Makes any image the show's picture and writes it as write_file does.
  Reply write_picture(const std::string& version, std::string_view body);
  Reply presentation();
  Reply check();
  Reply start_export(std::string_view body);

  // Looks at the files again after a change on disk: each that another
  // program changed is an event, and the show is built again.
  void refresh();
  // The folders to watch for such changes.
  std::vector<std::string> watched_folders();
  // Whether an export is still being written.
  bool exporting() const;

  Events& events() { return events_; }

 private:
  // Builds the folder (the mutex held) and sends the result as events.
  void rebuild();
  // What the page is told of the last build.
  std::string build_json() const;
  void remember_versions(const std::vector<ShowFile>& files);

  std::string dir_;   // absolute, without a trailing '/'
  std::string name_;  // its last part
  Hooks hooks_;
  Events events_;
  std::unique_ptr<Exporter> exporter_;

  std::mutex mutex_;
  Versions versions_;
  std::map<std::string, std::string> known_;  // name -> the version last seen or written
  uint64_t generation_ = 0;
  bool built_ = false;
  std::string diagnostics_json_ = "[]";
  std::vector<uint8_t> presentation_;  // the last good build; empty before one
  uint64_t presentation_generation_ = 0;
};

}  // namespace marquee::studio
