#include <gp/file_types.h>

#include <gp/string_table.h>

#include <win32/windows.h>

#include <memory>
#include <mutex>

namespace HV::GP {

namespace {

struct BuiltInDescription {
    const char* singular;
    const char* plural;
    std::initializer_list<const char16_t*> extensions;
};

const BuiltInDescription kBuiltInTypes[FileTypes::kBuiltInTypeCount] = {
    {"Unknown", "All Files", {u"*"}},
    {"Directory", "Directories", {u"*"}},
    {"Volume", "Volumes", {u"*"}},
    {"WAV File", "WAV Files", {u"wav"}},
    {"AIFF File", "AIFF Files", {u"aif", u"aiff"}},
    {"SD2 File", "SD2 Files", {u"sd2"}},
    {"MIDI File", "MIDI Files", {u"mid"}},
    {"Executable File", "Executable Files", {u"exe", u"com"}},
    {"Dynamic Link Library", "Dynamic Link Libraries", {u"dll"}},
    {"GIF File", "GIF Files", {u"gif"}},
    {"Bitmap File", "Bitmap Files", {u"bmp"}},
    {"Picture File", "Picture Files", {u"pic"}},
    {"JPEG File", "JPEG Files", {u"jpeg", u"jpg", u"jpe", u"jfif", u"jif"}},
    {"PNG File", "PNG Files", {u"png"}},
    {"True Type Font", "True Type Fonts", {u"ttf"}},
    {"XML File", "XML Files", {u"xml"}},
};

struct BuiltInGroupDescription {
    const char* singular;
    const char* plural;
    std::initializer_list<int> members;
};

const BuiltInGroupDescription kBuiltInGroups[FileTypes::kBuiltInGroupCount] = {
    {"Audio File", "Audio Files", {FileTypes::kWav, FileTypes::kAiff}},
    {"Sample File", "Sample Files", {}},
    {"Bitmap File", "Bitmap Files", {}},
    {"Midi Sequence", "Midi Sequences", {FileTypes::kMidi}},
};

// Everything is changed under `gLock`. The registry is meant to be filled from one thread at a
// time, but keeping the scope marks under the lock too costs nothing and makes concurrent
// lookups safe.
std::mutex gLock;
std::vector<std::unique_ptr<FileType>> gTypes;
std::vector<std::unique_ptr<FileTypeGroup>> gGroups;
bool gInitialised = false;
std::int32_t gOpenTypeMark = -1;
std::int32_t gOpenGroupMark = -1;
std::int32_t gScopeCounter = 0;
RegistrationScope gBuiltInScope;
FileType* gBuiltInTypes[FileTypes::kBuiltInTypeCount] = {};
FileTypeGroup* gBuiltInGroups[FileTypes::kBuiltInGroupCount] = {};
FileTypeGroup* gAllFilesGroup = nullptr;

bool scopeOpenLocked() {
    return gOpenTypeMark >= 0 || gOpenGroupMark >= 0;
}

std::u16string libText(const char* key) {
    return libStrings().get(key);
}

bool equalNoCase(const std::u16string& a, std::u16string_view b) {
    // The system compares zero-terminated texts: anything after an embedded zero does not count.
    const std::u16string other(b.substr(0, b.find(u'\0')));
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, other.c_str(), -1) ==
           CSTR_EQUAL;
}

FileTypeGroup* registerGroupLocked(std::u16string_view singular, std::u16string_view plural) {
    gGroups.push_back(std::make_unique<FileTypeGroup>(std::u16string(singular), std::u16string(plural)));
    return gGroups.back().get();
}

}  // namespace

// The registry's own access to the records; callers outside only read them.
struct FileTypeRegistry {
    static FileType* findLocked(std::u16string_view extension);
    static void forgetMembersFrom(std::size_t typeMark);
    static FileType* addTypeLocked(std::u16string_view singular, std::u16string_view plural,
                                   std::u16string_view extension);
};

FileType* FileTypeRegistry::findLocked(std::u16string_view extension) {
    FileType* found = nullptr;
    for (const auto& type : gTypes) {
        for (const auto& own : type->extensions_) {
            if (equalNoCase(own, extension)) {
                if (found != nullptr) return nullptr;  // ambiguous
                found = type.get();
                break;
            }
        }
    }
    return found != nullptr ? found : gBuiltInTypes[FileTypes::kUnknown];
}

void FileTypeRegistry::forgetMembersFrom(std::size_t typeMark) {
    // A group that outlives a rollback must not keep pointers to the types it deleted.
    for (const auto& group : gGroups) {
        auto& members = group->members_;
        std::erase_if(members, [typeMark](FileType* member) {
            for (std::size_t i = typeMark; i < gTypes.size(); ++i)
                if (gTypes[i].get() == member) return true;
            return false;
        });
    }
}

FileType* FileTypeRegistry::addTypeLocked(std::u16string_view singular, std::u16string_view plural,
                                          std::u16string_view extension) {
    FileTypeGroup* own = registerGroupLocked(singular, plural);
    gTypes.push_back(std::make_unique<FileType>(std::u16string(singular), std::u16string(plural), own));
    FileType* type = gTypes.back().get();
    type->extensions_.emplace_back(extension);
    own->members_.push_back(type);
    return type;
}

void FileType::addExtension(std::u16string_view extension) {
    std::lock_guard guard(gLock);
    extensions_.emplace_back(extension);
}

void FileTypeGroup::addMember(FileType* type) {
    if (type == nullptr) return;
    std::lock_guard guard(gLock);
    members_.push_back(type);
}

namespace FileTypes {

bool init() {
    {
        std::lock_guard guard(gLock);
        if (gInitialised) return true;
        gInitialised = true;
    }
    gBuiltInScope = beginRegistration();
    for (int i = 0; i < kBuiltInTypeCount; ++i) {
        const auto& description = kBuiltInTypes[i];
        auto extension = description.extensions.begin();
        FileType* type = registerType(libText(description.singular), libText(description.plural), *extension);
        for (++extension; extension != description.extensions.end(); ++extension)
            type->addExtension(*extension);
        gBuiltInTypes[i] = type;
    }
    gAllFilesGroup = gBuiltInTypes[kUnknown]->ownGroup();
    for (int i = 0; i < kBuiltInGroupCount; ++i) {
        const auto& description = kBuiltInGroups[i];
        FileTypeGroup* group = registerGroup(libText(description.singular), libText(description.plural));
        for (int member : description.members) group->addMember(gBuiltInTypes[member]);
        gBuiltInGroups[i] = group;
    }
    endRegistration(gBuiltInScope);
    return true;
}

void shutdown() {
    if (!isInitialized()) return;
    rollback(gBuiltInScope);
    gBuiltInScope = RegistrationScope{};
    std::lock_guard guard(gLock);
    gGroups.clear();
    gTypes.clear();
    std::fill(std::begin(gBuiltInTypes), std::end(gBuiltInTypes), nullptr);
    std::fill(std::begin(gBuiltInGroups), std::end(gBuiltInGroups), nullptr);
    gAllFilesGroup = nullptr;
    gOpenTypeMark = -1;
    gOpenGroupMark = -1;
    gScopeCounter = 0;
    gInitialised = false;
}

bool isInitialized() {
    std::lock_guard guard(gLock);
    return gInitialised;
}

RegistrationScope beginRegistration() {
    std::lock_guard guard(gLock);
    // Before init a scope would only block the built-in registration.
    if (!gInitialised || scopeOpenLocked()) return RegistrationScope{};
    gOpenTypeMark = static_cast<std::int32_t>(gTypes.size());
    gOpenGroupMark = static_cast<std::int32_t>(gGroups.size());
    return RegistrationScope{gScopeCounter++, gOpenTypeMark, gOpenGroupMark};
}

void endRegistration(const RegistrationScope& scope) {
    std::lock_guard guard(gLock);
    if (scope.id >= 0 && scope.typeMark == gOpenTypeMark && scope.groupMark == gOpenGroupMark &&
        gScopeCounter == scope.id + 1) {
        gOpenTypeMark = -1;
        gOpenGroupMark = -1;
    }
}

void rollback(const RegistrationScope& scope) {
    std::lock_guard guard(gLock);
    if (scope.id < 0 || scopeOpenLocked() || gScopeCounter <= 0 || gScopeCounter != scope.id + 1 ||
        scope.typeMark < 0 || scope.groupMark < 0)
        return;
    const auto typeMark = static_cast<std::size_t>(scope.typeMark);
    const auto groupMark = static_cast<std::size_t>(scope.groupMark);
    if (groupMark < gGroups.size()) gGroups.resize(groupMark);
    if (typeMark < gTypes.size()) {
        FileTypeRegistry::forgetMembersFrom(typeMark);
        gTypes.resize(typeMark);
    }
    --gScopeCounter;
}

FileTypeGroup* registerGroup(std::u16string_view singular, std::u16string_view plural) {
    std::lock_guard guard(gLock);
    if (!gInitialised || !scopeOpenLocked()) return nullptr;
    return registerGroupLocked(singular, plural);
}

FileType* registerType(std::u16string_view singular, std::u16string_view plural,
                       std::u16string_view extension) {
    std::lock_guard guard(gLock);
    if (!gInitialised || !scopeOpenLocked()) return nullptr;
    return FileTypeRegistry::addTypeLocked(singular, plural, extension);
}

FileType* findByExtension(std::u16string_view extension) {
    std::lock_guard guard(gLock);
    if (!gInitialised) return nullptr;
    return FileTypeRegistry::findLocked(extension);
}

FileType* builtIn(int index) {
    std::lock_guard guard(gLock);
    return index >= 0 && index < kBuiltInTypeCount ? gBuiltInTypes[index] : nullptr;
}

FileTypeGroup* builtInGroup(int index) {
    std::lock_guard guard(gLock);
    return index >= 0 && index < kBuiltInGroupCount ? gBuiltInGroups[index] : nullptr;
}

FileTypeGroup* allFilesGroup() {
    std::lock_guard guard(gLock);
    return gAllFilesGroup;
}

std::size_t typeCount() {
    std::lock_guard guard(gLock);
    return gTypes.size();
}

std::size_t groupCount() {
    std::lock_guard guard(gLock);
    return gGroups.size();
}

}  // namespace FileTypes

}  // namespace HV::GP
