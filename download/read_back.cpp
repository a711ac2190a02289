// The read-back of a downloaded component (see read_back.h).
#include "download/read_back.h"

#include "adapter/adapter_family.h"
#include "adapter/object_reads.h"
#include "common/fixed_text.h"
#include "download/wakeup.h"
#include "image/file_extension.h"
#include "image/version_forms.h"

#include <cstdio>

namespace {

std::string programText(std::uint32_t id0, std::uint32_t id1) {
    char text[40];
    std::snprintf(text, sizeof text, "program 0x%08lX:0x%08lX", static_cast<unsigned long>(id0),
                  static_cast<unsigned long>(id1));
    return text;
}

std::string cnaText(const CluImage& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(p.CNAMajorVer),
                  static_cast<unsigned long>(p.CNAMinorVer), static_cast<unsigned long>(p.CNAReleaseVer),
                  static_cast<unsigned long>(p.CNABuildVer));
    return text;
}

bool sameCnaVersion(const CluImage& p, const FixedText<33>& text) {
    std::uint32_t v[4] = {};
    if (text.empty() || encodeCNAVersion(&v[0], &v[1], &v[2], &v[3], 33, text.c_str()) != 0)
        return false;
    return v[0] == p.CNAMajorVer && v[1] == p.CNAMinorVer && v[2] == p.CNAReleaseVer && v[3] == p.CNABuildVer;
}

ReadBack differs(std::string held, std::string sent) {
    return ReadBack{ReadBackStatus::Differs, std::move(held), std::move(sent)};
}

// A GRP image: the flash version of the version request, and the active one once the
// new firmware was started.
ReadBack readGrp(std::uint32_t board, const CluImage& payload, bool newCodeRuns) {
    FixedText<33> active, flash;
    if (FFS_GetFwVersion(board, &active, &flash) != 0)
        return ReadBack{ReadBackStatus::Unreadable, {}, {}};
    const std::string sent = cnaText(payload);
    if (!sameCnaVersion(payload, flash))
        return differs("firmware " + flash.str() + " in its flash", sent);
    if (newCodeRuns && !sameCnaVersion(payload, active))
        return differs("firmware " + active.str() + " running", sent);
    return ReadBack{ReadBackStatus::Matches, {}, {}};
}

// A container or PRG image: the wakeup slot of the image's type names its program;
// boot code on a newer-family card also in the copy the staged update decides from.
ReadBack readWakeupSlots(std::uint32_t board, const CluImage& payload) {
    const std::uint32_t word = payload.legacyVersion;
    const int offset = wakeupSlotOffset(legacyImageType(word));
    if (word == 0 || offset < 0)
        return ReadBack{ReadBackStatus::NotCompared, {}, {}};
    WakeupRecord record;
    if (ReadWakeupParameters(board, record) != 0)
        return ReadBack{ReadBackStatus::Unreadable, {}, {}};
    std::uint32_t id[2];
    getWakeupSlot(record, std::size_t(offset), id);
    char program[16];
    std::snprintf(program, sizeof program, "0x%08lX", static_cast<unsigned long>(word));
    const std::string sent = payload.decodedVersion.str() + " (program " + program + ")";
    if (id[0] != word)
        return differs(programText(id[0], id[1]) + " in its wakeup slot", sent);
    if (legacyImageType(word) == 3 && isNewerFamily(GetAdapterFamily(board))) {
        getWakeupSlot(record, kWakeupBootCopyOffset, id);
        if (id[0] != word)
            return differs(programText(id[0], id[1]) + " as its staged boot code", sent);
    }
    return ReadBack{ReadBackStatus::Matches, {}, {}};
}

} // namespace

ReadBack readBackComponent(std::uint32_t board, const CluImage& payload, bool newCodeRuns) {
    switch (payload.fileKind) {
    case FILE_KIND_GRP:
        return readGrp(board, payload, newCodeRuns);
    case FILE_KIND_ALL:
    case FILE_KIND_DWC:
    case FILE_KIND_OTHER:
        return readWakeupSlots(board, payload);
    default:
        // A boot-code or key container loads records the catalogue's version does not name.
        return ReadBack{ReadBackStatus::NotCompared, {}, {}};
    }
}
