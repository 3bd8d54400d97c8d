/*
 * Parses INI text into blocks, one per section header plus a leading block for lines before any
 * header, keeping each line's text so a rewrite changes only the values touched. Parse splits
 * lines, Classify tags each as header, key or other, and Append files it into the current block
 * while hash indexes record the first occurrence of each section and key. Get and Set reach lines
 * through those indexes, and Save rebuilds the text with Text and replaces the file. TIniFile
 * reloads the file on every call and serialises writes under one process-wide mutex, while
 * TMemIniFile keeps one parsed document until UpdateFile.
 */
#include "platform/IniFile.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvix {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII-only and independent of the locale, so bytes outside A-Z in names compare exactly as they
// stand.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Line breaks inside a value would split it into lines of their own.
std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

// A write may take fewer bytes than asked, so it loops; EINTR retries, and any other error returns
// false with errno left for the caller to report.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename in Save durable by syncing the folder's entry; an empty parent path, for a bare
// file name, means the current directory, and an unopenable folder is skipped.
void SyncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// ---------------------------------------------------------------- IniDocument

IniDocument::Line IniDocument::Classify(std::string text) {
    // A header needs '[' as its first non-blank character and a ']' later; "  [ Main ] ;x" gives
    // the name "main", and '[' without ']' stays Other. For keys, eq is found in the untrimmed
    // text so it indexes line.text directly: "Key = 5" gives name "key" and eq 4.
    Line line;
    const std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '[') {
        const auto close = t.find(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::Section;
            line.name = Lower(Trim(t.substr(1, close - 1)));
        }
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
        const auto eq = text.find('=');
        if (eq != std::string::npos) {
            const std::string_view key = Trim(std::string_view(text).substr(0, eq));
            if (!key.empty()) {
                line.kind = Kind::Key;
                line.name = Lower(key);
                line.eq = eq;
            }
        }
    }
    line.text = std::move(text);
    return line;
}

std::string IniDocument::SectionKey(std::string_view section) {
    return Lower(Trim(section));
}

// The length prefix keeps the section/key boundary unambiguous: section "ab" with key "c" gives
// "2:abc", section "a" with key "bc" gives "1:abc". Append builds the same form from the
// already-trimmed, lowercased header name.
std::string IniDocument::IndexKey(std::string_view section, std::string_view key) {
    const std::string s = Lower(Trim(section));
    return std::to_string(s.size()) + ':' + s + Lower(Trim(key));
}

// try_emplace keeps the first block index for a repeated header, so a later duplicate header is
// kept in the text but never found by name.
void IniDocument::Append(Line line) {
    if (line.kind == Kind::Section) {
        sections_.try_emplace(line.name, blocks_.size());
        blocks_.push_back(Block{std::move(line), {}, 0});
        return;
    }
    Block& block = blocks_.back();
    // The size check leaves keys before the first header unindexed in block 0. keysEnd moves past
    // each key line, so Set inserts after the last key and before trailing blank or comment lines.
    if (line.kind == Kind::Key && blocks_.size() > 1) {
        keys_.try_emplace(std::to_string(block.header.name.size()) + ':' + block.header.name +
                              line.name,
                          Where{blocks_.size() - 1, block.body.size()});
        block.keysEnd = block.body.size() + 1;
    }
    block.body.push_back(std::move(line));
}

// The byte order mark is stripped and remembered for Text. Line endings are judged from the first
// line only, and only if it ended in '\n': "a=1\r\nb=2\n" sets crlf_, so both lines are written
// back with CRLF.
IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    if (text.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        text.remove_prefix(kBom.size());
    }
    bool first = true;
    // A final line break ends the loop without adding an empty line; Text appends a line ending
    // after every line, so a file without one at its end gains it.
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        const bool cr = !raw.empty() && raw.back() == '\r';
        if (cr) {
            raw.remove_suffix(1);
        }
        if (first) {
            doc.crlf_ = cr && nl != std::string_view::npos;
            first = false;
        }
        doc.Append(Classify(std::string(raw)));
    }
    return doc;
}

// The error_code overload turns a missing path into an empty document instead of an exception;
// binary mode keeps '\r' for Parse to detect.
IniDocument IniDocument::Load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    const auto it = keys_.find(IndexKey(section, key));
    if (it == keys_.end()) {
        return std::nullopt;
    }
    const Line& l = blocks_[it->second.block].body[it->second.line];
    // The value is everything after the first '=', trimmed: "k = a=b " gives "a=b".
    return std::string(Trim(std::string_view(l.text).substr(l.eq + 1)));
}

bool IniDocument::HasSection(std::string_view section) const {
    return sections_.contains(SectionKey(section));
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string v = OneLine(value);
    const std::string index = IndexKey(section, key);
    if (const auto it = keys_.find(index); it != keys_.end()) {
        Line& l = blocks_[it->second.block].body[it->second.line];
        // Everything up to and including '=' is kept, so the original key spelling, case and
        // spacing survive; only the value text changes.
        l.text = l.text.substr(0, l.eq + 1) + v;
        return;
    }
    // A new key line takes the trimmed key with its given case, with no blanks around '='.
    Line line = Classify(std::string(Trim(key)) + "=" + v);
    if (const auto it = sections_.find(SectionKey(section)); it != sections_.end()) {
        // After the last key line of the section's first header: only blank,
        // comment or broken lines follow it there, so no indexed line moves.
        Block& block = blocks_[it->second];
        const std::size_t at = block.keysEnd;
        block.body.insert(block.body.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        // keysEnd moves past the inserted line, so a second new key lands after this one and file
        // order follows call order.
        block.keysEnd = at + 1;
        keys_.emplace(index, Where{it->second, at});
        return;
    }
    const Block& last = blocks_.back();
    const std::string& lastText = last.body.empty() ? last.header.text : last.body.back().text;
    // A blank separator precedes a new section unless the document is empty or its last line is
    // already blank.
    if ((blocks_.size() > 1 || !last.body.empty()) && !Trim(lastText).empty()) {
        Append(Classify(""));
    }
    Append(Classify("[" + std::string(Trim(section)) + "]"));
    Append(std::move(line));
}

std::string IniDocument::Text() const {
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    if (bom_) {
        out += kBom;
    }
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (b > 0) {
            // Block 0's header comes from no file line, so it is never written.
            out += blocks_[b].header.text;
            out += eol;
        }
        for (const Line& l : blocks_[b].body) {
            out += l.text;
            out += eol;
        }
    }
    return out;
}

bool IniDocument::Save(const std::filesystem::path& file) const {
    // The temporary file sits next to the target so the rename stays on one file system and swaps
    // the file in one step.
    std::string tmp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        spdlog::error("INI file {}: cannot create a temporary file: {}", file.string(),
                      std::strerror(errno));
        return false;
    }
    // Keep the permissions of the file being replaced (mkstemp gives 0600).
    struct stat old {};
    ::fchmod(fd, ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    const bool written = WriteAll(fd, Text()) && ::fsync(fd) == 0;
    // Saved before close, which may itself change errno; when the rename fails instead, its own
    // errno is reported.
    const int writeErr = errno;
    ::close(fd);
    if (!written || std::rename(tmp.c_str(), file.c_str()) != 0) {
        spdlog::error("INI file {}: cannot write: {}", file.string(),
                      std::strerror(written ? errno : writeErr));
        ::unlink(tmp.c_str());
        return false;
    }
    SyncDirectory(file.parent_path());
    return true;
}

// ------------------------------------------------------------- value formats

std::string FormatIniFloat(double value) {
    char buf[64];
    // Without a format argument to_chars gives the shortest text that reads back to the same
    // double, always with '.': 0.1 gives "0.1". Infinity gives "inf", which ParseIniFloat rejects,
    // so it reads back as the default.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Optional sign, then an optional "0x" or "$" prefix, then digits. A sign after the prefix is
// rejected because from_chars would accept '-'. "-$10" gives -16; "0x" alone falls to base 10 and
// fails on the 'x'.
std::optional<int> ParseIniInteger(std::string_view text) {
    std::string_view t = Trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    if (t.empty() || t.front() == '-' || t.front() == '+') {
        return std::nullopt;
    }
    long long v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
        return std::nullopt;
    }
    if (negative) {
        v = -v;
    }
    // Unsigned hex up to 32 bits is reinterpreted: "$FFFFFFFF" gives -1, while "0x100000000" falls
    // to the range check and fails, as does decimal "2147483648".
    if (base == 16 && v >= 0 && v <= 0xFFFFFFFFLL && !negative) {
        // 32-bit patterns such as colours: "$FFFFFFFF" is -1.
        return static_cast<int>(static_cast<uint32_t>(v));
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// from_chars does not accept '+', so one is stripped and a second one rejected.
std::optional<double> ParseIniFloat(std::string_view text) {
    std::string t(Trim(text));
    if (!t.empty() && t.front() == '+') {
        t.erase(0, 1);
    }
    // A comma becomes the decimal point only when there is no '.' and exactly one ',': "1,5" gives
    // 1.5, while "1,000.5" and "1,2,3" fail.
    if (t.find('.') == std::string::npos) {
        const auto comma = t.find(',');
        if (comma != std::string::npos && t.find(',', comma + 1) == std::string::npos) {
            t[comma] = '.';
        }
    }
    if (t.empty() || t.front() == '+') {
        return std::nullopt;
    }
    double v = 0.0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// ------------------------------------------------------------ TCustomIniFile

std::string TCustomIniFile::ReadString(std::string_view section, std::string_view key,
                                       const std::string& def) const {
    return ReadRaw(section, key).value_or(def);
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const auto raw = ReadRaw(section, key);
    if (!raw) {
        return def;
    }
    return ParseIniInteger(*raw).value_or(def);
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
    const auto raw = ReadRaw(section, key);
    if (!raw) {
        return def;
    }
    return ParseIniFloat(*raw).value_or(def);
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Parsed as an integer, so "2" reads true and text such as "true" yields the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TCustomIniFile::SectionExists(std::string_view section) const {
    return HasSectionRaw(section);
}

bool TCustomIniFile::WriteString(std::string_view section, std::string_view key,
                                 std::string_view value) {
    return WriteRaw(section, key, value);
}

bool TCustomIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteRaw(section, key, std::to_string(value));
}

bool TCustomIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    return WriteRaw(section, key, FormatIniFloat(value));
}

bool TCustomIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteRaw(section, key, value ? "1" : "0");
}

// ------------------------------------------------------------------ TIniFile

namespace {
// One function-local mutex for every TIniFile and every file, held across load, set and save so
// concurrent writers do not drop each other's keys. Reads take no lock and see either the old or
// the new file because Save renames.
std::mutex& KeyByKeyWriteLock() {
    static std::mutex m;
    return m;
}
} // namespace

std::optional<std::string> TIniFile::ReadRaw(std::string_view section, std::string_view key) const {
    // Reparses the whole file on each read.
    return IniDocument::Load(FileName()).Get(section, key);
}

bool TIniFile::HasSectionRaw(std::string_view section) const {
    return IniDocument::Load(FileName()).HasSection(section);
}

bool TIniFile::WriteRaw(std::string_view section, std::string_view key, std::string_view value) {
    std::lock_guard lock(KeyByKeyWriteLock());
    IniDocument doc = IniDocument::Load(FileName());
    doc.Set(section, key, value);
    return doc.Save(FileName());
}

// --------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(std::filesystem::path file)
    : TCustomIniFile(std::move(file)), doc_(IniDocument::Load(FileName())) {}

bool TMemIniFile::UpdateFile() const {
    return doc_.Save(FileName());
}

std::optional<std::string> TMemIniFile::ReadRaw(std::string_view section,
                                                std::string_view key) const {
    return doc_.Get(section, key);
}

bool TMemIniFile::HasSectionRaw(std::string_view section) const {
    return doc_.HasSection(section);
}

bool TMemIniFile::WriteRaw(std::string_view section, std::string_view key, std::string_view value) {
    doc_.Set(section, key, value);
    // Only the in-memory document changes; the file is untouched until UpdateFile.
    return true;
}

} // namespace tarvix
