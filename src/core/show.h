// What every show routine works on: the machine and the presentation data.
#pragma once

#include "core/presentation.h"
#include "hw/machine.h"

namespace marquee {

struct Show {
  hw::Machine& machine;
  PresentationData& data;
};

}  // namespace marquee
