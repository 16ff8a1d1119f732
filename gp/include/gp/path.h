// A file-system location as the libraries pass it around: a Windows path text (UTF-16) with its
// parsed parts, its kind (file, directory, volume), its registered file type and, for a path into a
// file container, the container subpath: the text from the first '<' after the last '\', e.g.
// C:\skins\pack.ctr<logo.png has the full text C:\skins\pack.ctr and the subpath <logo.png.
//
// Parsing never fails on odd text (it yields whatever parts the text has), except that a text of
// more than kMaxTextUnits units is refused: the path is left empty and the setter answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace HV::GP {

class FileType;

class Path {
public:
    enum Kind : std::int32_t { kNone = 0, kFile = 1, kDirectory = 2, kVolume = 3 };

    // The longest path text the parts are split from.
    static constexpr std::size_t kMaxTextUnits = 9999;

    Path() = default;
    explicit Path(std::u16string_view text);
    Path(const Path& other);
    Path& operator=(const Path& other);
    Path(Path&& other) noexcept = default;
    Path& operator=(Path&& other) noexcept = default;
    ~Path() = default;

    // Empty parts, kind none, no type, no link path.
    void clear();

    // A new path text: the old subpath and file type go, the text is parsed leniently. False when
    // the text is too long (the path is then empty).
    bool setPath(std::u16string_view text);

    // Sets the kind before parsing `text` (as the directory walk and link resolution do); a preset
    // directory gets its trailing '\'. The subpath and file type are not reset.
    bool assign(std::u16string_view text, Kind presetKind, bool lenient);

    // Re-splits `full` into its parts; strict mode also judges whether the parts make a sound
    // path of the kind. See the class comment for what lenient mode accepts.
    bool parse(bool lenient);

    const std::u16string& full() const { return full_; }
    const std::u16string& drive() const { return drive_; }
    const std::u16string& directory() const { return directory_; }
    const std::u16string& name() const { return name_; }
    // With its leading '.'; empty when there is none.
    const std::u16string& extension() const { return extension_; }
    const std::u16string& subpath() const { return subpath_; }
    FileType* fileType() const { return fileType_; }
    Kind kind() const { return kind_; }
    // For a file: the drive or the directory part is empty.
    bool isPartial() const { return partial_; }
    // The link file when this path came from resolving a shell link, else null.
    const Path* linkPath() const { return linkPath_.get(); }
    void setLinkPath(const Path& link);

    bool isFile() const { return kind_ == kFile; }
    bool isDirectory() const { return kind_ == kDirectory; }
    bool isVolume() const { return kind_ == kVolume; }
    bool hasSubpath() const { return !subpath_.empty(); }

    std::u16string getFileName(bool withExtension) const;
    std::u16string getDirectory(bool withDrive) const;
    // Without the leading '.'.
    std::u16string getExtension() const;

    // Builders: each rebuilds the text from the parts and parses it leniently.
    // drive + directory + name (+ the old extension unless withoutExtension); the path becomes a
    // file (a directory or volume loses its type).
    bool setFileName(std::u16string_view name, bool withoutExtension);
    // The directory with '/' made '\' and a trailing '\' (preceded by the current drive unless
    // hasDrive), then the name and extension. None and volume paths become directories.
    bool setDirectory(std::u16string_view directory, bool hasDrive);
    // drive + directory + name + "." + extension (withDot: the extension carries its dot).
    bool setExtension(std::u16string_view extension, bool withDot = false);

    // True when the type changed.
    bool setFileType(FileType* type);
    // For a file path: takes the type registered for its extension when exactly one type has it.
    // True when the stored type changed.
    bool updateFileType();

    // System locations; false when the system call fails.
    bool setToCurrentDirectory();
    bool setToSpecialFolder(int csidl);
    bool setToProgramFiles(bool makerFolder, std::u16string_view subfolder = {});
    bool setToCommonProgramFiles(bool makerFolder);
    bool setToCommonDocuments(bool makerFolder, std::u16string_view subfolder = {});
    bool setToDocuments(bool makerFolder, std::u16string_view subfolder = {});
    bool setToProfile();
    bool setToMusic();
    bool setToPictures();
    // Appends the maker's folder and then the subfolder (when not empty) to the directory.
    void appendFolders(bool makerFolder, std::u16string_view subfolder = {});

    // File-system questions (a container subpath counts: the item must exist in the container).
    bool exists() const;
    bool directoryExists() const;
    // Bytes of the file or of the container item; 0 when it cannot be determined.
    std::int64_t getSize() const;

private:
    void clearParts();

    std::u16string full_;
    std::u16string drive_;
    std::u16string directory_;
    std::u16string name_;
    std::u16string extension_;
    std::u16string subpath_;
    FileType* fileType_ = nullptr;
    Kind kind_ = kNone;
    std::unique_ptr<Path> linkPath_;
    bool partial_ = false;
};

// The parent of a directory text: one trailing '\' removed, then cut after the last '\' (which
// stays). A text without '\' comes back less its trailing '\'.
std::u16string getParentDirectory(std::u16string_view text);

}  // namespace HV::GP
