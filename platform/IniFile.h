#pragma once
// INI profile files: the program's settings, job and view files.
//
// Format: "[Section]" headers and "Key=Value" lines. Section and key names are
// compared without regard to ASCII case. Lines starting with ';' or '#' are
// comments; a line that is neither a header, a comment nor "Key=Value" with a
// non-empty key is skipped. Key and value are trimmed of blanks. Keys before
// the first header belong to no section and cannot be read.
//
// Duplicates: when a key occurs more than once in a section, or a section header
// occurs more than once, the first occurrence in file order wins, for reading
// and for writing; later copies are kept in the file untouched.
//
// Writing changes only the value of the first occurrence of the key (the text
// up to and including '=' stays as it is). A missing key is appended at the end
// of its section (before the blank lines that separate it from the next
// section); a missing section is appended at the end of the file. Every other
// line, comment and blank line is kept. Line endings follow the file (CRLF
// if its first line ends with CRLF), a UTF-8 byte order mark is kept.
//
// Every write replaces the file atomically (temporary file, fsync, rename), so a
// crash leaves either the old or the new file, never half of one.
//
// Values: integers are decimal ("0x"/"$" hexadecimal is accepted on reading);
// booleans are written 1/0 and any integer other than 0 reads true; floats are
// written with '.' and the shortest text that reads back to the same double
// (a single ',' as decimal separator, as written by regional settings, is
// accepted on reading); strings are stored as they are, except that line breaks
// in a written string become blanks (they would break the file apart). A missing
// key, a value that does not parse as a whole, or a float that is not finite
// yields the caller's default.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvix {

// The parsed text of one INI file, every line kept as it stands.
class IniDocument {
public:
    static IniDocument Parse(std::string_view text);
    // A missing or unreadable file gives an empty document.
    static IniDocument Load(const std::filesystem::path& file);

    // The value of the first occurrence of `key` in `section`, if any.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    bool HasSection(std::string_view section) const;

    std::string Text() const;
    // Replaces `file` atomically with Text(); false (and a log line) on failure.
    bool Save(const std::filesystem::path& file) const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text; // the line without its line ending
        Kind kind = Kind::Other;
        std::string name;   // lower-case section or key name
        std::size_t eq = 0; // position of '=' in a key line
    };
    // A section header and the lines up to the next header. Block 0 holds the
    // lines before the first header (its header is unused).
    struct Block {
        Line header;
        std::vector<Line> body;
        std::size_t keysEnd = 0; // one past the last key line of the body
    };
    struct Where {
        std::size_t block;
        std::size_t line;
    };
    static Line Classify(std::string text);
    static std::string IndexKey(std::string_view section, std::string_view key);
    static std::string SectionKey(std::string_view section);
    void Append(Line line);

    std::vector<Block> blocks_{Block{}};
    // First occurrence of each key (section + key) and each section, so that a
    // file of tens of thousands of keys is read and written in linear time.
    std::unordered_map<std::string, Where> keys_;
    std::unordered_map<std::string, std::size_t> sections_;
    bool crlf_ = false;
    bool bom_ = false;
};

// Typed access shared by the two kinds of INI file below.
class TCustomIniFile {
public:
    explicit TCustomIniFile(std::filesystem::path file) : file_(std::move(file)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::filesystem::path& FileName() const { return file_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& def) const;
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    double ReadFloat(std::string_view section, std::string_view key, double def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    bool SectionExists(std::string_view section) const;

    // Each returns false (and logs) when the file cannot be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    bool WriteFloat(std::string_view section, std::string_view key, double value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);

protected:
    virtual std::optional<std::string> ReadRaw(std::string_view section,
                                               std::string_view key) const = 0;
    virtual bool HasSectionRaw(std::string_view section) const = 0;
    virtual bool WriteRaw(std::string_view section, std::string_view key,
                          std::string_view value) = 0;

private:
    std::filesystem::path file_;
};

// Key-by-key access: every read parses the file as it is now, every write
// rewrites it at once. Writes of all TIniFile objects in the process are
// serialised, so two threads writing different keys of one file lose neither.
class TIniFile final : public TCustomIniFile {
public:
    using TCustomIniFile::TCustomIniFile;

protected:
    std::optional<std::string> ReadRaw(std::string_view section,
                                       std::string_view key) const override;
    bool HasSectionRaw(std::string_view section) const override;
    bool WriteRaw(std::string_view section, std::string_view key, std::string_view value) override;
};

// Buffered access for loading or saving hundreds of keys: the file is read once
// when the object is created; reads and writes use that copy and give the same
// results as TIniFile would; UpdateFile() writes the copy back in one atomic step.
class TMemIniFile final : public TCustomIniFile {
public:
    explicit TMemIniFile(std::filesystem::path file);
    // False (and a log line) when the file cannot be written.
    bool UpdateFile() const;

protected:
    std::optional<std::string> ReadRaw(std::string_view section,
                                       std::string_view key) const override;
    bool HasSectionRaw(std::string_view section) const override;
    bool WriteRaw(std::string_view section, std::string_view key, std::string_view value) override;

private:
    IniDocument doc_;
};

// Text forms used in the files, exposed for the tests of other file formats.
std::string FormatIniFloat(double value);
std::optional<int> ParseIniInteger(std::string_view text);
std::optional<double> ParseIniFloat(std::string_view text);

} // namespace tarvix
