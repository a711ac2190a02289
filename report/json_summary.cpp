// The JSON summary (see json_summary.h): records copied as the run goes, rendered with
// the exit status at the end.
#include "report/json_summary.h"

#include "common/utc_time.h"
#include "common/result_codes.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

// The hex digits are zero-padded to at least four, so 0x1A becomes "0x001A"; a larger value prints
// all its digits, and the buffer fits any 32-bit value.
std::string hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

SummaryAdapter identityOf(const HbaEntry& e) {
    SummaryAdapter a;
    a.portName = portNameOf(e);
    a.serialNumber = e.serialNumber.str();
    a.model = e.modelDesc.str();
    a.wwpn = e.wwpn.str();
    // Only the unreadable status is kept; adapterJson then writes namesUnreadable instead of any
    // WWPN.
    a.namesUnreadable = e.namesStatus == WWN_NAMES_UNREADABLE;
    a.mac = e.mac.str();
    a.vendorId = e.vendorId;
    a.deviceId = e.deviceId;
    a.subVendorId = e.subVendorId;
    a.subDeviceId = e.subDeviceId;
    a.domain = e.domain;
    a.bus = e.busNumber;
    a.device = e.device;
    a.function = e.function;
    return a;
}

Json versionJson(const SummaryVersion& v) { return Json{{"version", v.version}, {"family", v.family}}; }

Json componentJson(const SummaryComponent& c) {
    Json j;
    j["component"] = c.bootCode ? "bootCode" : "firmware";
    j["installed"] = versionJson(c.installed);
    // Written as JSON null when there is no packaged version, so the key is always present.
    j["packaged"] = c.packaged ? versionJson(*c.packaged) : Json(nullptr);
    // The result fields appear only for components built from outcome records; summaryAddOutcomes
    // sets resultCode on every one, inventory records never do.
    if (c.resultCode) {
        char message[128];
        componentStatus(*c.resultCode, c.bootCode, message, sizeof message);
        j["resultCode"] = *c.resultCode;
        j["outcome"] = outcomeWord(*c.resultCode);
        j["message"] = message;
        // Rounded to milliseconds: 1.23456 seconds gives 1234.56 + 0.5, truncated to 1235, then
        // 1.235.
        j["seconds"] = static_cast<double>(static_cast<long long>(c.seconds * 1000 + 0.5)) / 1000;
        // These two flags are written only when true; a tool reads their absence as false.
        if (c.flashIncomplete)
            j["flashIncomplete"] = true;
        if (c.unverified)
            j["unverified"] = true;
    }
    j["pendingReboot"] = c.pendingReboot;
    // Action and file come only from a matching plan entry; an empty file name is left out.
    if (c.action) {
        j["action"] = planActionWord(*c.action);
        if (!c.file.empty())
            j["file"] = c.file;
    }
    return j;
}

// The plan's part of a component: its action and file.
void takePlan(SummaryComponent& c, const RunPlan& plan, const HbaEntry& adapter) {
    // Entries match by the adapter's address, so the plan must point at the same HbaEntry object.
    // There is no break: if several entries match, the last wins; none leaves the action unset.
    for (const ComponentPlan& p : plan)
        if (p.adapter == &adapter && p.bootCode == c.bootCode) {
            c.action = p.action;
            c.file = p.file;
        }
}

Json adapterJson(const SummaryAdapter& a) {
    Json j;
    j["portName"] = a.portName;
    j["serialNumber"] = a.serialNumber;
    j["model"] = a.model;
    if (a.namesUnreadable)
        j["namesUnreadable"] = true;
    else if (!a.wwpn.empty() && a.wwpn != "0000000000000000")
        j["wwpn"] = a.wwpn;
    if (!a.mac.empty() && a.mac != "000000000000")
        j["mac"] = a.mac;
    char location[48];
    // Hex fields: domain 0, bus 0x3B, device 0, function 1 give "0000:3B:00.1".
    std::snprintf(location, sizeof location, "%04X:%02X:%02X.%X", a.domain, a.bus, a.device, a.function);
    j["pci"] = Json{{"vendorId", hex4(a.vendorId)},
                    {"deviceId", hex4(a.deviceId)},
                    {"subVendorId", hex4(a.subVendorId)},
                    {"subDeviceId", hex4(a.subDeviceId)},
                    {"location", location}};
    Json components = Json::array();
    for (const SummaryComponent& c : a.components)
        components.push_back(componentJson(c));
    j["components"] = std::move(components);
    // Both markers are written only when they differ from the defaults.
    if (a.notAttempted)
        j["notAttempted"] = true;
    if (!a.supported) {
        j["supported"] = false;
        j["reason"] = a.unsupportedWhy;
    }
    return j;
}

} // namespace

// This relies on summaryAddInventory always appending exactly one adapter, which back() then
// marks.
void summaryAddNotAttempted(JsonSummary& summary, const HbaEntry& adapter, const RunPlan& plan) {
    summaryAddInventory(summary, adapter, plan);
    summary.adapters.back().notAttempted = true;
    summary.notAttempted += 1;
}

// An unsupported adapter gets a single firmware component with only its installed version: no
// packaged version, plan or result.
void summaryAddUnsupported(JsonSummary& summary, const HbaEntry& adapter, const std::string& why) {
    SummaryAdapter a = identityOf(adapter);
    SummaryComponent firmware;
    firmware.installed = {adapter.fwVersion.str(), adapter.inventoryFwVersion.str()};
    a.components.push_back(std::move(firmware));
    a.supported = false;
    a.unsupportedWhy = why;
    summary.adapters.push_back(std::move(a));
}

const char* planActionWord(PlanAction action) {
    switch (action) {
    case PlanAction::Update: return "update";
    case PlanAction::Current: return "current";
    case PlanAction::PendingReboot: return "pendingReboot";
    case PlanAction::NoImage: return "noImage";
    case PlanAction::NoFamily: return "noFamily";
    case PlanAction::UnsupportedFirmware: return "unsupportedFirmware";
    case PlanAction::NotRecordable: return "notRecordable";
    case PlanAction::AdapterGone: return "adapterGone";
    case PlanAction::IdentityUnread: return "identityUnread";
    case PlanAction::SameCard: return "sameCard";
    // Refused, and any value outside the listed cases, falls through to "refused".
    case PlanAction::Refused: break;
    }
    return "refused";
}

void summaryAddInventory(JsonSummary& summary, const HbaEntry& e, const RunPlan& plan) {
    SummaryAdapter a = identityOf(e);
    // Firmware is added first, then boot code, the same order the outcome records use.
    for (const bool bootCode : {false, true}) {
        SummaryComponent c;
        c.bootCode = bootCode;
        c.installed = {bootCode ? e.bcVersion.str() : e.fwVersion.str(),
                       bootCode ? e.inventoryBcVersion.str() : e.inventoryFwVersion.str()};
        const std::string packaged = bootCode ? e.packagedBcVersion.str() : e.packagedFwVersion.str();
        // "NONE" marks a component the package has nothing for. Both components take the family
        // from the adapter's packaged family ID.
        if (packaged != "NONE")
            c.packaged = SummaryVersion{packaged, e.packagedFamilyId.str()};
        // The reboot state is the card's; an execution leaves its firmware alone then.
        c.pendingReboot = !bootCode && e.adapterInRebootState != 0;
        takePlan(c, plan, e);
        a.components.push_back(std::move(c));
    }
    summary.adapters.push_back(std::move(a));
}

void summaryAddOutcomes(JsonSummary& summary, const std::vector<ComponentOutcome>& outcomes, const RunPlan& plan) {
    // Nothing is added when there are no outcomes or the first has no adapter. The identity comes
    // from the first outcome; later outcomes' adapters are used only to look up their plan.
    if (outcomes.empty() || outcomes.front().adapter == nullptr)
        return;
    SummaryAdapter a = identityOf(*outcomes.front().adapter);
    for (const ComponentOutcome& o : outcomes) {
        SummaryComponent c;
        c.bootCode = o.bootCode;
        c.installed = {o.installedVersion, o.installedFamily};
        if (o.packagedVersion != "NONE")
            c.packaged = SummaryVersion{o.packagedVersion, o.packagedFamily};
        c.resultCode = codeNumber(o.result);
        c.seconds = o.seconds;
        c.flashIncomplete = o.flashIncomplete;
        c.unverified = o.unverified;
        // Here the reboot flag comes from the result alone, not from the card's reboot state as in
        // an inventory.
        c.pendingReboot = o.result == ResultCode::RebootPending;
        takePlan(c, plan, *o.adapter);
        // Once any component's flash is incomplete, the summary's flag stays set.
        summary.flashIncomplete = summary.flashIncomplete || o.flashIncomplete;
        a.components.push_back(std::move(c));
    }
    summary.adapters.push_back(std::move(a));
}

const char* outcomeWord(std::int32_t resultCode) {
    // Current is checked before the table, so it always reads "current" whatever its row says; a
    // code not in the table reads "failed".
    if (resultCode == codeNumber(ResultCode::Current))
        return "current";
    const ResultCodeRow* row = findResultCode(resultCode);
    if (row == nullptr)
        return "failed";
    switch (row->outcome) {
    case CodeOutcome::Success: return "success";
    case CodeOutcome::Pending: return "pending";
    case CodeOutcome::Failed: break;
    }
    return "failed";
}

std::string exitMeaning(bool execution, int exitStatus) {
    // The exit status is read as a result code. The listed statuses get fixed words, Success
    // worded by mode; any other uses the table's text, or a generic failure for the mode.
    switch (static_cast<ResultCode>(exitStatus)) {
    case ResultCode::Success: return execution ? "Updated; no update failed." : "Inventory complete.";
    case ResultCode::NothingUpdated: return "Nothing needed updating.";
    case ResultCode::UpdatesFailed: return "Every update failed, or the -wwn selection matched no adapter.";
    case ResultCode::DevicesIncomplete: return "Every device is incomplete, or the -wwn selection matched no adapter.";
    case ResultCode::SomeUpdatesFailed: return "Some updates failed.";
    case ResultCode::SomeDevicesIncomplete: return "Some devices are incomplete.";
    default: break;
    }
    const ResultCodeRow* row = findResultCode(exitStatus);
    if (row != nullptr && row->text != nullptr)
        return row->text;
    return execution ? "Update failed." : "Inventory failed.";
}

std::string renderSummary(const JsonSummary& summary, int exitStatus, bool rebootRequired,
                          std::chrono::system_clock::time_point finished) {
    Json j;
    j["schema"] = "winmarlo-summary/1";
    j["program"] = Json{{"name", "winmarlo"}, {"version", summary.programVersion}};
    j["mode"] = summary.execution ? "execution" : "inventory";
    j["started"] = utcTimestamp(summary.started);
    j["finished"] = utcTimestamp(finished);
    j["exitStatus"] = exitStatus;
    j["exitMessage"] = exitMeaning(summary.execution, exitStatus);
    // With two adapters not attempted, the message becomes "Stopped on request: 2 adapter(s) not
    // attempted. " followed by the status's own meaning.
    if (summary.notAttempted > 0)
        j["exitMessage"] = "Stopped on request: " + std::to_string(summary.notAttempted) +
                           " adapter(s) not attempted. " + exitMeaning(summary.execution, exitStatus);
    if (!summary.endReason.empty())
        j["endReason"] = summary.endReason;
    j["rebootRequired"] = rebootRequired;
    // The document carries the flash flag only for executions; inventories leave the key out.
    if (summary.execution)
        j["flashIncomplete"] = summary.flashIncomplete;
    Json adapters = Json::array();
    for (const SummaryAdapter& a : summary.adapters)
        adapters.push_back(adapterJson(a));
    // Keys appear in the order they were set, since ordered_json keeps insertion order.
    j["adapters"] = std::move(adapters);
    // Texts from adapters are not always UTF-8: a byte that is not is replaced, never thrown over.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
