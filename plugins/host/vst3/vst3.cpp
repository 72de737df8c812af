/*
 * Finds the binary of a VST3 bundle or module path, loads it as a shared library, runs its module
 * init and takes its plug-in factory, then reads the factory's audio effect classes into records.
 * Each record becomes a scan candidate or a rack slot plug-in. A shared Vst3Module holds the
 * factory reference, and every candidate's create closure keeps a copy of that pointer, so the
 * factory is released only when the last holder goes. This code never unloads the library. Slot
 * loading reloads the module from its path and finds the class by its 16-byte ID, which
 * vst3_class_uid writes as 32 hex digits.
 */
#include "vst3/vst3.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "platform/dynamic_library.h"
#include "platform/file_kind.h"
#include "platform/vst3_module.h"
#include "vst3/abi.h"
#include "vst3/objects.h"

namespace ovhost {

using namespace vst3;

namespace {

// The bundle's stem: its last path component cut at the last "." (a leading dot alone does
// not count, "Foo.vst3" gives "Foo").
std::string bundle_stem(const std::string& bundle) {
    // Trailing separators are skipped first, so "Foo.vst3/" still yields "Foo"; end then marks the
    // end of the last component.
    std::size_t end = bundle.size();
    while (end > 0 && ovplat::is_path_separator(bundle[end - 1])) --end;
    // begin walks back to just after the previous separator, or to 0 for a bare name.
    std::size_t begin = end;
    while (begin > 0 && !ovplat::is_path_separator(bundle[begin - 1])) --begin;
    const std::string name = bundle.substr(begin, end - begin);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string join(std::string base, const std::string& part) {
    // Adds a separator only when base lacks one, so "a/" and "a" both join with "b" into the same
    // path; an empty base gives a leading separator.
    if (base.empty() || !ovplat::is_path_separator(base.back())) base += ovplat::kPathSeparator;
    return base + part;
}

// Wraps a message in the failed Outcome that load_vst3_module returns, so each early return stays
// one line.
Outcome<std::shared_ptr<Vst3Module>> module_failure(std::string message) {
    return Outcome<std::shared_ptr<Vst3Module>>::failure(std::move(message));
}

}  // namespace

Vst3Module::~Vst3Module() {
    // Releases the one factory reference taken from GetPluginFactory; the library handle is not
    // unloaded here.
    if (factory != nullptr) factory->release();
}

std::string vst3_module_file(const std::string& path) {
    // Only a directory is treated as a bundle: "/p/Foo.vst3" becomes "/p/Foo.vst3/Contents/<arch
    // folder>/Foo<binary extension>". Any other path, including a missing one, is returned
    // unchanged and checked by the caller.
    if (ovplat::file_kind(path, true) != ovplat::FileKind::directory) return path;
    return join(join(join(path, "Contents"), ovplat::kVst3BundleArchFolder),
                bundle_stem(path) + ovplat::kVst3BundleBinaryExtension);
}

Outcome<std::shared_ptr<Vst3Module>> load_vst3_module(const std::string& path) {
    const std::string file = vst3_module_file(path);
    // The resolved file must be a regular file, so a bundle without its binary fails here before
    // any load is tried; the message names both the given path and the file looked for.
    if (ovplat::file_kind(file, false) != ovplat::FileKind::regular_file)
        return module_failure(path + " is not a VST3 module (no " + file + ")");
    std::string error;
    ovplat::LibraryHandle library = ovplat::load_library(file, error);
    if (library == nullptr) return module_failure("could not load " + file + " (" + error + ")");
    // The library stays loaded from here on, whatever happens: code of it may already run.
    if (ovplat::run_vst3_module_init(library) == ovplat::ModuleInitResult::failed)
        return module_failure("the plugin's InitDll failed");
    // A library without this exported symbol is reported as not a VST3 module, after its init
    // already ran.
    auto get_factory = reinterpret_cast<GetFactoryProc>(ovplat::library_symbol(library, "GetPluginFactory"));
    if (get_factory == nullptr) return module_failure("not a VST3 module (no GetPluginFactory)");
    // The returned pointer becomes owned by the Vst3Module, whose destructor releases it.
    IPluginFactory* factory = get_factory();
    if (factory == nullptr) return module_failure("the plugin returned no factory");
    // Shared ownership lets candidates and plug-ins made later keep the factory alive after this
    // call returns.
    return std::make_shared<Vst3Module>(factory, library);
}

namespace {

// The category is a fixed 32-byte field: the prefix must match and the next byte must be 0, unless
// the text fills all 32 bytes, so a longer category that merely starts with the same text does not
// count.
bool is_audio_effect(const char (&category)[32]) {
    const std::size_t length = std::strlen(kAudioEffectCategory);
    return std::memcmp(category, kAudioEffectCategory, length) == 0 &&
           (length == sizeof category || category[length] == 0);
}

// One class read from the richest description the factory gives for it: the UTF-16 one of
// IPluginFactory3, else IPluginFactory2's, else the plain one; nothing when every one fails
// or the class is no audio effect.
std::optional<Vst3ClassRecord> read_class(IPluginFactory* factory, IPluginFactory2* factory2,
                                          IPluginFactory3* factory3, std::int32_t index,
                                          const std::string& factory_vendor) {
    // The factory-wide vendor is the default; take_vendor replaces it only with a non-empty class
    // vendor.
    Vst3ClassRecord record;
    record.vendor = factory_vendor;
    auto take_vendor = [&record](std::string vendor) {
        if (!vendor.empty()) record.vendor = std::move(vendor);
    };
    PClassInfoW unicode{};
    // If a richer description is read but is not an audio effect, the function returns at once.
    // Poorer descriptions are tried only when the richer interface is absent or its call fails.
    if (factory3 != nullptr && factory3->getClassInfoUnicode(index, &unicode) == kResultOk) {
        if (!is_audio_effect(unicode.category)) return std::nullopt;
        record.name = utf16_text(unicode.name, std::size(unicode.name));
        // The 16 ID bytes are copied raw, in the order vst3_class_uid prints and
        // vst3_module_slot_plugin compares.
        std::memcpy(record.cid.data(), unicode.cid, 16);
        take_vendor(utf16_text(unicode.vendor, std::size(unicode.vendor)));
        record.version = utf16_text(unicode.version, std::size(unicode.version));
        record.sub_categories = fixed_text(unicode.subCategories, sizeof unicode.subCategories);
        return record;
    }
    PClassInfo2 info2{};
    if (factory2 != nullptr && factory2->getClassInfo2(index, &info2) == kResultOk) {
        if (!is_audio_effect(info2.category)) return std::nullopt;
        record.name = fixed_text(info2.name, sizeof info2.name);
        std::memcpy(record.cid.data(), info2.cid, 16);
        take_vendor(fixed_text(info2.vendor, sizeof info2.vendor));
        record.version = fixed_text(info2.version, sizeof info2.version);
        record.sub_categories = fixed_text(info2.subCategories, sizeof info2.subCategories);
        return record;
    }
    PClassInfo info{};
    // The plain description carries no vendor, version or sub-categories, so those stay at the
    // factory vendor and empty.
    if (factory->getClassInfo(index, &info) != kResultOk || !is_audio_effect(info.category)) return std::nullopt;
    record.name = fixed_text(info.name, sizeof info.name);
    std::memcpy(record.cid.data(), info.cid, 16);
    return record;
}

}  // namespace

std::vector<Vst3ClassRecord> list_vst3_classes(const Vst3Module& module) {
    std::vector<Vst3ClassRecord> records;
    IPluginFactory* factory = module.factory;
    PFactoryInfo factory_info{};
    std::string factory_vendor;
    // If getFactoryInfo fails, the default vendor stays empty.
    if (factory->getFactoryInfo(&factory_info) == kResultOk)
        factory_vendor = fixed_text(factory_info.vendor, sizeof factory_info.vendor);
    // These results are held for the whole loop; read_class takes a null raw pointer as the
    // interface being absent.
    auto factory2 = query<IPluginFactory2>(factory, kIPluginFactory2Iid);
    auto factory3 = query<IPluginFactory3>(factory, kIPluginFactory3Iid);
    // The count is capped at kMaxPluginClasses, and a negative count from the factory runs the
    // loop zero times.
    const std::int32_t count = std::min(factory->countClasses(), static_cast<std::int32_t>(kMaxPluginClasses));
    for (std::int32_t index = 0; index < count; ++index)
        if (auto record = read_class(factory, factory2.get(), factory3.get(), index, factory_vendor))
            records.push_back(std::move(*record));
    return records;
}

std::string vst3_class_uid(const std::array<std::uint8_t, 16>& cid) {
    // High nibble first: byte 0x3A gives "3A", so 16 bytes give 32 upper-case digits.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : cid) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::vector<ScanCandidate> vst3_module_candidates(const std::shared_ptr<Vst3Module>& module) {
    std::vector<ScanCandidate> candidates;
    for (auto& record : list_vst3_classes(*module)) {
        ScanCandidate candidate;
        candidate.name = record.name;
        candidate.uid = vst3_class_uid(record.cid);
        candidate.version = record.version;
        candidate.category = record.sub_categories;
        // The closure copies the shared module pointer and the record, so each candidate keeps the
        // module loaded and can create an instance after this list is gone.
        candidate.create = [module, record](std::uint32_t channels) {
            return create_vst3_plugin(module, record, channels);
        };
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

Outcome<std::vector<ScanCandidate>> vst3_scan_candidates(const std::string& path) {
    auto module = load_vst3_module(path);
    if (!module) return Outcome<std::vector<ScanCandidate>>::failure(module.error());
    return vst3_module_candidates(module.value());
}

Outcome<LoadedPlugin> vst3_module_slot_plugin(const std::shared_ptr<Vst3Module>& module, const std::string& uid,
                                              std::uint32_t rack_channels) {
    // An unparsable uid fails before the factory is asked for anything.
    const auto cid = parse_vst3_class_id(uid);
    if (!cid) return Outcome<LoadedPlugin>::failure(not_a_vst3_class_id_message(uid));
    // Classes are read afresh, so a class that is gone since the scan, or no longer an audio
    // effect, reaches the failure below.
    for (const auto& record : list_vst3_classes(*module))
        if (record.cid == *cid) return create_vst3_plugin(module, record, rack_channels);
    return Outcome<LoadedPlugin>::failure("the module no longer has that plugin");
}

Outcome<LoadedPlugin> load_vst3_slot_plugin(const std::string& path, const std::string& uid,
                                            std::uint32_t rack_channels) {
    // Each call loads the module anew, and load failures pass through with their message
    // unchanged.
    auto module = load_vst3_module(path);
    if (!module) return Outcome<LoadedPlugin>::failure(module.error());
    return vst3_module_slot_plugin(module.value(), uid, rack_channels);
}

}  // namespace ovhost
