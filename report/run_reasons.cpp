// The failure and closing lines of a run (see run_reasons.h).
#include "report/run_reasons.h"

#include "adapter/device_table.h"
#include "adapter/hba_entry.h"
#include "common/text.h"
#include "common/result_codes.h"
#include "report/xml_writer.h"
#include "platform/platform.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

// Only these two component words exist; every failure, plan-problem and unverified line takes its
// component name from here.
const char* componentName(bool bootCode) { return bootCode ? "boot code" : "firmware"; }

std::string adapterName(const HbaEntry& e) {
    // Gives "adapter <port name> (<model>)", the head of each component line and of each entry in
    // the incomplete-inventory list.
    return joinText("adapter ", portNameOf(e), " (", e.model.view(), ")");
}

// Why a port whose identity could not be read is left alone, and what to do.
std::string identityAdvice(const char* unread) {
    // The text reads "its <unread> could not be read", so `unread` is used as a noun after "its";
    // both the InvalidBoard outcome and the IdentityUnread plan give this same advice.
    return joinText("its ", unread, " could not be read, so it was left as it is; check that the adapter's driver is loaded (the "
                    "debug log written with -g shows the answers), then run the program again");
}

// What to do about a component's failure, by its result code.
std::string whatToDo(const ComponentOutcome& o) {
    // Each listed result code gets fixed advice; any code not listed falls to the debug-log
    // advice.
    switch (o.result) {
    case ResultCode::UnknownFamily:
        return "the family-ID table has no family " + o.packagedFamily +
               " for this model; check the family_id of its configuration record";
    case ResultCode::InvalidBoard:
        // InvalidBoard has two explanations: if the adapter is known and unreadIdentity names an
        // unread part, the identity advice is given; otherwise, including when the adapter is
        // null, the adapter is said to have moved since discovery.
        if (const char* unread = o.adapter != nullptr ? unreadIdentity(*o.adapter) : nullptr)
            return identityAdvice(unread);
        return "the adapter is no longer where discovery found it; run the program again";
    case ResultCode::PayloadNotFound:
        return joinText("no payload file holds ", componentName(o.bootCode), " ", o.packagedVersion, " for model ",
                        o.adapter->model.view(), " (family ", o.packagedFamily, "); add that image to the payload folder");
    case ResultCode::ResetFailed:
        return "reboot the system, then run the program again";
    case ResultCode::FfvFailed:
        return "the family ID could not be recorded (see above, or the debug log written with -g)";
    case ResultCode::UnsupportedFirmware:
        return "this firmware must be updated with the Solvane Flash ISO";
    // Both signature results share one line of advice.
    case ResultCode::SignatureMissing:
    case ResultCode::SignatureInvalid:
        return "use the firmware file as its maker signed it";
    default:
        return "the debug log written with -g shows the adapter's answers; run the program again";
    }
}

// "Update failed. The firmware download failed." and the like; a boot-code component
// says "boot code" where its table row has its own words.
std::string resultText(const ComponentOutcome& o) {
    // The result table's boot-code wording is used only when the component is boot code and its
    // row has such text; every other case gets the shared execution message for the code.
    const ResultCodeRow* row = findResultCode(codeNumber(o.result));
    if (o.bootCode && row != nullptr && row->bootCodeText != nullptr)
        return row->bootCodeText;
    // messageForCode fills this fixed 256-byte buffer, and the return builds a std::string from it
    // before the buffer leaves scope.
    char message[256];
    messageForCode(MESSAGE_KIND_EXECUTION, codeNumber(o.result), message, sizeof message);
    return message;
}

std::string idsOf(const HbaEntry& e) {
    // Prints the four ids in uppercase hex in the order of a configuration record's lines (pci_id,
    // vendor_id, subsys_id, subven_id), so the user can copy them into a record; a device id of
    // 0x1a2b prints as "pci_id=1A2B".
    char text[96];
    std::snprintf(text, sizeof text, "pci_id=%X vendor_id=%X subsys_id=%X subven_id=%X", e.deviceId, e.vendorId,
                  e.subDeviceId, e.subVendorId);
    return text;
}

std::string folderProblem(const char* what, const std::string& folder, bool exists, const char* names,
                          const char* option) {
    // `exists` picks the message: a missing folder is named as missing, while an existing folder
    // with no matching files gets the name patterns in `names`; both end by naming the `option`
    // that sets the folder.
    if (!exists)
        return std::string("the ") + what + " folder " + folder + " does not exist; give the folder that holds the " +
               what + " files with " + option;
    return std::string("no ") + what + " files (" + names + ") in " + folder + "; give the folder that holds them with " +
           option;
}

// The components an execution left as they were without failing: current ones (34)
// and those waiting for a reboot (35).
std::string nothingUpdated(const std::vector<const HbaEntry*>& selected) {
    unsigned current = 0, waiting = 0;
    for (const HbaEntry* e : selected) {
        // Each selected adapter adds its firmware and its boot-code status, so 3 adapters give at
        // most 6 counted components; any status other than 34 or 35 falls in neither count.
        for (const std::uint32_t result : {e->fwDownloadStatus, e->bcDownloadStatus}) {
            current += result == 34 ? 1 : 0;
            waiting += result == 35 ? 1 : 0;
        }
    }
    // With 2 current and 1 waiting, the line reads "nothing was updated: 2 component(s) already at
    // the package's version, 1 waiting for a reboot of the system; reboot it to complete the
    // update".
    std::string text =
        joinText("nothing was updated: ", std::to_string(current), " component(s) already at the package's version");
    // While an update waits for a reboot, the reboot is what completes it: no advice
    // to download again.
    if (waiting > 0)
        return joinText(text, ", ", std::to_string(waiting),
                        " waiting for a reboot of the system; reboot it to complete the update");
    return joinText(text, "; -f downloads the package's images again");
}

std::string noSupportedAdapters(const RunContext& run) {
    // A std::set drops duplicate model-and-ids texts and sorts them, so several ports of one model
    // with the same ids appear once in the list.
    std::set<std::string> models;
    for (const HbaEntry& e : run.adapters)
        models.insert(joinText(e.model.view(), " (", idsOf(e), ")"));
    std::string list;
    for (const std::string& m : models)
        list += (list.empty() ? "" : ", ") + m;
    return joinText("no adapter found is listed in the configuration files of ", run.paths.configDir.view(),
                    " (found: ", list, "); add a record with the adapter's four ids and its family_id");
}

std::string noAdapters(const RunEndFacts& facts) {
    // The order matters: a library problem already printed is only referred to, and one not yet
    // printed is spelled out with install advice; the adapter environment's own message is quoted
    // only when the library loaded.
    if (!facts.libraryProblem.empty() && facts.libraryProblemSaid)
        return "no adapters found, because the adapter access library could not be used (see above)";
    if (!facts.libraryProblem.empty())
        return "no adapters found: " + facts.libraryProblem + "; install the adapter access library";
    std::string text = "no adapters found";
    if (!facts.adapterMessage.empty())
        text += " (" + facts.adapterMessage + ")";
    return text + "; check that the adapters are seated and their driver is loaded";
}

std::string incompleteDevices(const std::vector<const HbaEntry*>& selected) {
    std::string text;
    // Each adapter whose missingInventoryParts is non-empty adds one entry, joined by "; "; when
    // none lacks anything the empty string goes back and no line is made.
    for (const HbaEntry* e : selected) {
        const std::string missing = missingInventoryParts(*e);
        if (missing.empty())
            continue;
        text += joinText(text.empty() ? "" : "; ", adapterName(*e), " lacks ", missing);
    }
    if (text.empty())
        return text;
    return "the inventory is incomplete: " + text +
           "; the adapter did not answer every question (the debug log written with -g shows which)";
}

} // namespace

namespace {

// What was sought and where: the model, family and version, and the files of the
// component's kind the package holds.
std::string missingImage(const ComponentPlan& plan) {
    std::string files;
    // Each file seen becomes "file (version)", or "file (version, an image for other models)" when
    // its image is for other models, so the user sees why none matched.
    for (const PlanFileSeen& f : plan.filesSeen)
        files += joinText(files.empty() ? "" : ", ", f.file, " (", f.version,
                          f.otherImageType ? ", an image for other models" : "", ")");
    std::string text = joinText("no payload file holds ", componentName(plan.bootCode), " ", plan.toVersion,
                                " for model ", plan.adapter->model.view(), " (family ", plan.family, "); ");
    // An empty list means the package has no file of the component's kind at all, which is said
    // instead of an empty "looked at".
    text += files.empty() ? std::string("the package has no file of this kind")
                          : joinText("looked at ", files);
    if (plan.filesSkipped)
        text += " (files that could not be read are reported above)";
    return text + "; add that image to the payload folder";
}

// What to do about a component the plan says cannot be updated.
std::string planAdvice(const ComponentPlan& plan) {
    // Only the actions listed here get advice; any other gives empty, and planProblemLine then
    // falls back to the message of the plan's result code.
    switch (plan.action) {
    case PlanAction::NoImage: return missingImage(plan);
    case PlanAction::NoFamily:
        return "the family-ID table has no family " + plan.family +
               " for this model; check the family_id of its configuration record";
    case PlanAction::UnsupportedFirmware: return "this firmware must be updated with the Solvane Flash ISO";
    case PlanAction::NotRecordable: return "the soft VPD files cannot be written (see above)";
    case PlanAction::AdapterGone: return "the adapter is no longer where discovery found it; run the program again";
    case PlanAction::IdentityUnread: return identityAdvice(unreadIdentity(*plan.adapter));
    default: return {};
    }
}

// The card's other port, by name.
std::string otherPort(const HbaEntry& sibling) { return joinText("the card's other port ", portNameOf(sibling)); }

} // namespace

std::string planProblemLine(const ComponentPlan& plan) {
    // No line is made for a plan with no adapter or whose action isPlanProblem does not count as a
    // problem.
    if (plan.adapter == nullptr || !isPlanProblem(plan.action))
        return {};
    const std::string head = joinText("before updating: ", adapterName(*plan.adapter), ", ",
                                      componentName(plan.bootCode), " cannot be updated: ");
    // SameCard is handled before the advice because its cause lies with the sibling port, whose
    // own line comes first; a SameCard plan without sameCardAs goes on to the general path.
    if (plan.action == PlanAction::SameCard && plan.sameCardAs != nullptr)
        return head + otherPort(*plan.sameCardAs) + " cannot be updated (see above), and this port is updated with it";
    const std::string advice = planAdvice(plan);
    if (!advice.empty())
        return head + advice;
    char message[256];
    messageForCode(MESSAGE_KIND_EXECUTION, codeNumber(plan.result), message, sizeof message);
    // The fallback shows the result code's execution message followed by its number, as "...
    // (result N)".
    return joinText(head, message, " (result ", std::to_string(codeNumber(plan.result)), ")");
}

std::string unsupportedReason(const HbaEntry& e) {
    // Firmware is checked first and only for entries that are not converged; every other
    // unsupported adapter is put down to a missing configuration record, with its ids printed in
    // the same form as idsOf.
    if (!isConvergedEntry(e) && isUnsupportedAdapterFirmware(e.fwVersion.view()))
        return "its firmware " + e.fwVersion.str() + " cannot be updated by this program (the Solvane Flash ISO can)";
    return formatText("no configuration record lists its ids (pci_id=%X vendor_id=%X subsys_id=%X subven_id=%X)",
                      e.deviceId, e.vendorId, e.subDeviceId, e.subVendorId);
}

std::string componentFailureReason(const ComponentOutcome& o, const ComponentPlan* plan) {
    const ResultCodeRow* row = findResultCode(codeNumber(o.result));
    // Only outcomes whose result-table row is marked Failed get a line; an unknown code or a null
    // adapter gives the empty string, as for any component that did not fail.
    if (o.adapter == nullptr || row == nullptr || row->outcome != CodeOutcome::Failed)
        return {};
    const std::string head = joinText(adapterName(*o.adapter), ", ", componentName(o.bootCode), ": ", resultText(o),
                                      " (result ", std::to_string(codeNumber(o.result)), "); ");
    // A port whose card was downloaded, or refused, through its other port: nothing
    // was sent to it, and running again changes nothing until that port's cause is
    // gone.
    if (plan != nullptr && plan->sameCardAs != nullptr && o.result == ResultCode::DownloadFailed &&
        o.payloadPath.empty())
        return head + "nothing was sent to this port: " + otherPort(*plan->sameCardAs) +
               " failed (see above), and this port is updated with it";
    // The plan's file list explains a missing image only when the plan also said NoImage;
    // otherwise whatToDo's advice applies.
    if (plan != nullptr && o.result == ResultCode::PayloadNotFound && plan->action == PlanAction::NoImage)
        return head + missingImage(*plan);
    const std::string incomplete =
        "the card's flash was left incomplete: run the update again before the host is rebooted";
    // A known held version is checked before flashIncomplete so the more specific line, naming
    // what the card holds against what was sent, wins; both end with the same advice to rerun
    // before a reboot.
    if (!o.heldAfterDownload.empty())
        return joinText(head, "the card holds ", o.heldAfterDownload, " after the download of ", o.sentInDownload,
                        "; ", incomplete);
    if (o.flashIncomplete)
        return head + incomplete;
    // Any other failure gets advice by its result code alone.
    return head + whatToDo(o);
}

std::string componentUnverifiedReason(const ComponentOutcome& o) {
    // Empty unless the outcome names its adapter and is flagged unverified.
    if (o.adapter == nullptr || !o.unverified)
        return {};
    return joinText(adapterName(*o.adapter), ", ", componentName(o.bootCode),
                    ": unverified: the card could not be read back after the download, so nothing confirms it "
                    "holds the image sent; an inventory (winmarlo -inv) shows what it reports");
}

std::string runEndReason(const RunContext& run, int status, const RunEndFacts& facts) {
    const std::string configDir(run.paths.configDir.view());
    const std::string payloadDir(run.paths.payloadDir.view());
    // The mode chooses the line: NothingUpdated speaks only in an execution, and the failure
    // statuses give the incomplete-inventory line only outside one, where no failed component has
    // had its own line.
    const bool execution = run.options.mode == Execution;
    switch (static_cast<ResultCode>(status)) {
    case ResultCode::NothingUpdated:
        return execution ? nothingUpdated(facts.selected) : std::string();
    case ResultCode::UpdatesFailed:
    case ResultCode::DevicesIncomplete:
    case ResultCode::SomeUpdatesFailed:
    case ResultCode::SomeDevicesIncomplete:
        // A -wwn selection that matched no adapter explains these statuses first, in either mode.
        if (facts.selectionMissed)
            return joinText("no supported adapter has the port name ", run.options.wwn.view(),
                            " given with -wwn; winmarlo -inv lists the adapters' port names");
        return execution ? std::string() : incompleteDevices(facts.selected);
    case ResultCode::NoSupportedAdapters:
        return noSupportedAdapters(run);
    case ResultCode::NoConfigFiles:
        return folderProblem("configuration", configDir, facts.configFolderExists, "names containing .ini", "-c");
    case ResultCode::NoConfigEntries:
        return "no valid configuration record in the configuration files of " + configDir +
               " (each rejected line is reported above); a record is five lines: pci_id, vendor_id, subsys_id, "
               "subven_id and family_id";
    case ResultCode::NoPayloadFiles:
        return folderProblem("payload", payloadDir, facts.payloadFolderExists, "names containing .grp, .prg or .all",
                             "-p");
    case ResultCode::NoPayloadEntries:
        return "no payload file in " + payloadDir + " could be read (each is reported above)";
    case ResultCode::ArgumentLength:
        // A path refused for its length is named when known; otherwise ArgumentLength falls
        // through to the argument line below.
        if (!facts.pathProblem.empty())
            return facts.pathProblem;
        [[fallthrough]];
    case ResultCode::UnknownArgument:
    case ResultCode::InvalidArgument:
        // The parser's own complaint is preferred, with a generic text when there is none; both
        // point to the help option.
        return (facts.argumentProblem.empty() ? std::string("the command line is not valid") : facts.argumentProblem) +
               "; winmarlo -h lists the options";
    case ResultCode::NoAdapters:
        return noAdapters(facts);
    case ResultCode::InvalidExtension:
        return std::string(run.options.imageFile.view()) +
               " is no image file name: it must contain .ALL, .GRP or .PRG (in either case)";
    case ResultCode::ImageDecodeFailed:
        // A file that is not ordinary was already refused with its own line, so nothing is added;
        // otherwise imageFileExists tells a bad image from a missing file.
        if (!facts.imageFileIsOrdinary)
            return {};
        return joinText("the version of ", run.options.imageFile.view(), " could not be decoded: ",
                        facts.imageFileExists ? "it is no valid image of the kind its name says"
                                              : "there is no such file");
    // Any status not listed, including 0, gives the empty string.
    default:
        return {};
    }
}

std::string startFailureReason(int status) {
    // Only statuses that end a run before its driver begins are covered; the privilege text
    // differs by platform, asking for an administrator on Windows and root elsewhere.
    switch (static_cast<ResultCode>(status)) {
    case ResultCode::NotAdministrator:
        return platform::kIsWindows
                   ? "this program changes adapter firmware and must run as an administrator; run it again from "
                     "an elevated prompt"
                   : "this program changes adapter firmware and must run as root; run it again as root";
    case ResultCode::TooManyArguments:
        return "more than 19 arguments follow the program's name; give at most 19";
    case ResultCode::OutOfMemory:
        return "memory could not be had at start-up; close other programs and run it again";
    case ResultCode::EnumerationInconsistent:
        return "the adapter access library answered the adapter enumeration inconsistently; run the program again";
    case ResultCode::PciHeaderUnreadable:
        return "the PCI configuration header of an adapter could not be read; check the adapters' driver";
    default:
        return {};
    }
}
