// The process-wide registry of file types: named types with their extensions, groups of types,
// sixteen built-in types and four built-in groups. Types and groups belong to the registry; users
// hold plain pointers that stay valid until the scope that registered them is rolled back or the
// registry shuts down.
//
// A caller that needs types for a while registers them in a scope:
//   init, beginRegistration, registerType..., endRegistration, use them, rollback(scope).
// Scopes are rolled back last-opened first; a rollback out of order does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HV::GP {

class FileTypeGroup;
struct FileTypeRegistry;

class FileType {
public:
    const std::u16string& singularName() const { return singularName_; }
    const std::u16string& pluralName() const { return pluralName_; }
    // Without the dot, in registration order; "*" for the pseudo-types Unknown, Directory, Volume.
    // Read it only while no other thread registers.
    const std::vector<std::u16string>& extensions() const { return extensions_; }
    // The single-member group registered together with the type.
    FileTypeGroup* ownGroup() const { return ownGroup_; }

    void addExtension(std::u16string_view extension);

    FileType(std::u16string singular, std::u16string plural, FileTypeGroup* ownGroup)
        : singularName_(std::move(singular)), pluralName_(std::move(plural)), ownGroup_(ownGroup) {}
    FileType(const FileType&) = delete;
    FileType& operator=(const FileType&) = delete;

private:
    friend struct FileTypeRegistry;
    std::u16string singularName_;
    std::u16string pluralName_;
    std::vector<std::u16string> extensions_;
    FileTypeGroup* ownGroup_;
};

class FileTypeGroup {
public:
    const std::u16string& singularName() const { return singularName_; }
    const std::u16string& pluralName() const { return pluralName_; }
    // In insertion order. Read it only while no other thread registers.
    const std::vector<FileType*>& members() const { return members_; }

    void addMember(FileType* type);

    FileTypeGroup(std::u16string singular, std::u16string plural)
        : singularName_(std::move(singular)), pluralName_(std::move(plural)) {}
    FileTypeGroup(const FileTypeGroup&) = delete;
    FileTypeGroup& operator=(const FileTypeGroup&) = delete;

private:
    friend struct FileTypeRegistry;
    std::u16string singularName_;
    std::u16string pluralName_;
    std::vector<FileType*> members_;
};

// What beginRegistration hands out; {-1, -1, -1} when a scope was already open (or before init).
struct RegistrationScope {
    std::int32_t id = -1;
    std::int32_t typeMark = -1;
    std::int32_t groupMark = -1;

    friend bool operator==(const RegistrationScope&, const RegistrationScope&) = default;
};

namespace FileTypes {

// Indices of the built-in types.
enum BuiltInType : int {
    kUnknown = 0,  // also the all-files filter and the answer for an extension no type has
    kDirectory,
    kVolume,
    kWav,
    kAiff,
    kSd2,
    kMidi,
    kExecutable,
    kDynamicLinkLibrary,
    kGif,
    kBitmap,
    kPicture,
    kJpeg,
    kPng,
    kTrueTypeFont,
    kXml,
    kBuiltInTypeCount
};

enum BuiltInGroup : int { kAudioFiles = 0, kSampleFiles, kBitmapFiles, kMidiSequences, kBuiltInGroupCount };

// Registers the built-in types and groups the first time; later calls do nothing. Always true.
bool init();
// Rolls back the built-in scope, frees every type and group and marks the registry not
// initialised. Pointers handed out before are invalid afterwards.
void shutdown();
bool isInitialized();

RegistrationScope beginRegistration();
void endRegistration(const RegistrationScope& scope);
void rollback(const RegistrationScope& scope);

// Null unless the registry is initialised and a scope is open.
FileType* registerType(std::u16string_view singular, std::u16string_view plural,
                       std::u16string_view extension);
FileTypeGroup* registerGroup(std::u16string_view singular, std::u16string_view plural);

// The type with this extension (without dot, case ignored): type 0 when none has it, null when
// more than one has it (and null before init).
FileType* findByExtension(std::u16string_view extension);

// Null before init.
FileType* builtIn(int index);
FileTypeGroup* builtInGroup(int index);
FileTypeGroup* allFilesGroup();

// Registered types and groups, for inspection.
std::size_t typeCount();
std::size_t groupCount();

}  // namespace FileTypes

}  // namespace HV::GP
