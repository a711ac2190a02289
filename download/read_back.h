// What the card holds of a component after its download, read back from the card with
// the readers the inventory and the download engine use, and compared with the image
// that was sent: the version in the flash (the version request of a GRP card, the
// wakeup slot of a container or PRG image's type), the staged boot id (the boot copy
// slot of the newer families) and, once the new code runs, the running version.
#pragma once

#include "image/clu_image.h"

#include <cstdint>
#include <string>

enum class ReadBackStatus : std::uint8_t {
    Matches,     // the card holds what was sent
    Differs,     // the card answered, and holds something else
    Unreadable,  // the card could not be read
    NotCompared, // the image carries nothing the card reports (a boot-code or key container)
};

struct ReadBack {
    ReadBackStatus status = ReadBackStatus::NotCompared;
    std::string held; // what the card holds, when it differs
    std::string sent; // what was sent, in the same form
};

// Reads back once what the card holds of the payload just downloaded and compares it;
// newCodeRuns: a reset has started the new firmware, so the running version must be
// the payload's too.
ReadBack readBackComponent(std::uint32_t board, const CluImage& payload, bool newCodeRuns);
