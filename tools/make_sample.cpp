// make_sample: writes the bundled sample save directory.
//
//   build/tools/make_sample OUTPUT-FOLDER
//
// The folder gets a dir.dat with filled and empty slots, the slot files of the
// filled slots, and sixteen passed-on savegame sets (*.das) whose names and
// play times show every form the left pane displays. One set lacks a
// component, so that installing it shows the abandoned installation; one set
// is spelled in upper case, as old DOS tools wrote it. The content is fixed:
// running the generator twice gives the same bytes, which the test
// sample_save_is_reproducible checks against sample/save.
//
// Only the header fields the program reads and sets are meaningful; every
// other byte is a filler pattern that depends on the file, so that a copy that
// mixed up two files would show.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// cntrl component header, offsets from the start of the file:
//   0    int32 LE  play time, in 1/480 minute
//   120  uint8     player-mode marker: 2 one player, 1 two players
//   557  20 bytes  save name, code page 437, zero-ended when shorter than 20
// The program reads the first 578 bytes.
constexpr std::size_t PlayTimeOffset = 0;
constexpr std::size_t CntrlMarkerOffset = 120;
constexpr std::size_t SaveNameOffset = 557;
constexpr std::size_t SaveNameLength = 20;
constexpr std::size_t CntrlHeaderSize = 578;

// mails component: offset 9, uint8, player-mode marker: 0 one player, 1 two.
constexpr std::size_t MailsMarkerOffset = 9;

// dir.dat, 631 bytes:
//   0         int32 LE  last save number handed out
//   4 + 57k   record of slot k (k = 0 to 10):
//     +0   3 bytes   flags
//     +3   int32 LE  save number, 0 for an empty slot
//     +7   50 bytes  title, code page 437, zero-ended when shorter than 50
constexpr std::size_t DirDatSize = 631;
constexpr std::size_t SlotRecordOffset = 4;
constexpr std::size_t SlotRecordSize = 57;
constexpr std::size_t SlotNumberOffset = 3;
constexpr std::size_t SlotTitleOffset = 7;
constexpr std::size_t SlotTitleLength = 50;

enum class Players { One, Two };

// The seven components in the game's order, with the sizes the sample gives
// them: small, but each past the last header field the program touches.
struct Component {
    std::string_view prefix;
    std::size_t size;
};
constexpr Component Components[] = {
    {"cntrl", 640}, {"conti", 1024}, {"compy", 512}, {"deskt", 256}, {"trans", 384}, {"world", 1536}, {"mails", 96},
};
static_assert(Components[0].prefix == "cntrl" && Components[0].size >= CntrlHeaderSize);
static_assert(Components[6].prefix == "mails" && Components[6].size > MailsMarkerOffset);

// 1/480 minute is the game's clock tick.
constexpr std::int32_t Ticks(int hours, int minutes) { return (hours * 60 + minutes) * 480; }

struct SourceSet {
    std::string suffix;  // "001.das"; the set's files are <prefix><suffix>
    bool upperCase;      // file names spelled CNTRL007.DAS ...
    std::string name;    // save name bytes, code page 437
    std::int32_t playTime;
    Players players;
    std::string_view missing;  // prefix of a component left out, or empty
};

// Names in code page 437: 0x81 u, 0x84 a, 0x94 o, 0x8E A, 0x99 O, 0x9A U with
// diaeresis, 0xE1 sharp s.
std::vector<SourceSet> SourceSets() {
    return {
        {"001.das", false, "Insel", 1'468'800, Players::One, ""},               // 51:00
        {"002.das", false, "R\x94merland", 0, Players::One, ""},                // 00:00
        {"003.das", false, "Zwanzig Zeichen Lang", 287'999, Players::One, ""},  // all 20 bytes, 09:59
        {"004.das", false, "", 29'280, Players::One, ""},                       // no name, 01:01
        {"005.das", false, "M\x81hle am Flu\xE1", Ticks(3, 25), Players::One, "trans"},
        {"006.das", false, "Wiking's \"Hafen\"", Ticks(123, 45), Players::One, ""},  // quotes, over 100 hours
        {"007.das", true,
         "Gro\xE1"
         "es Reich",
         Ticks(12, 30), Players::One, ""},
        {"008.das", false, "Zeitreise", -Ticks(1, 30), Players::One, ""},  // negative
        {"009.das", false,
         "\x99"
         "dland",
         479, Players::One, ""},  // just under a minute
        {"010.das", false,
         "\x8E"
         "pfelhain",
         480, Players::One, ""},  // 00:01
        {"011.das", false,
         "Stra\xE1"
         "e nach S\x81"
         "den",
         Ticks(2, 0), Players::One, ""},
        {"012.das", false, "Winterfestung", Ticks(1000, 0), Players::One, ""},  // four-digit hours
        {"013.das", false, "Kampagne 3", Ticks(0, 45), Players::One, ""},
        {"014.das", false, "Zu zweit", Ticks(7, 7), Players::Two, ""},
        {"015.das", false, "  Sumpf  ", Ticks(22, 22), Players::One, ""},  // leading and trailing blanks
        {"016.das", false, "Letzte Karte", Ticks(99, 59), Players::One, ""},
    };
}

struct Slot {
    std::int32_t saveNumber;  // 0: empty
    std::uint8_t flags[3];
    std::string title;      // written zero-ended; the rest of the field stays zero
    std::int32_t playTime;  // of the slot's own files, when the slot is filled
};

constexpr std::int32_t LastSaveNumber = 23;

// Titles are what the program writes: the source line 'Name'-HH:MM.
std::vector<Slot> Slots() {
    return {
        {3, {1, 0, 1}, "'Alte Heimat'-04:20", Ticks(4, 20)},
        {0, {0, 0, 0}, "", 0},
        {17, {1, 0, 1}, "'R\x94merland'-12:05", Ticks(12, 5)},
        {23, {1, 0, 1}, "'Die Bergfestung'-101:10", Ticks(101, 10)},
        // An emptied slot keeps its old flags and title; the number alone counts.
        {0, {1, 0, 1}, "'Verworfen'-00:10", 0},
        {8,
         {1, 0, 1},
         "'Gro\xE1"
         "e Seen'-07:45",
         Ticks(7, 45)},
        {0, {0, 0, 0}, "", 0},
        {21, {1, 0, 1}, "'Nordkap'-00:42", Ticks(0, 42)},
        {0, {0, 0, 0}, "", 0},
        {9, {1, 0, 1}, "''-02:00", Ticks(2, 0)},
        {0, {0, 0, 0}, "", 0},
    };
}

// A pattern that differs from file to file: a small linear congruential
// sequence seeded by the file's name.
Bytes Filler(std::string_view fileName, std::size_t size) {
    std::uint32_t state = 2166136261u;
    for (char c : fileName) state = (state ^ static_cast<std::uint8_t>(c)) * 16777619u;
    Bytes bytes(size);
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

void PutInt32(Bytes& bytes, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void PutText(Bytes& bytes, std::size_t offset, std::size_t field, std::string_view text) {
    for (std::size_t i = 0; i < field; ++i)
        bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

Bytes ComponentBytes(const Component& component, std::string_view fileName, std::string_view saveName,
                     std::int32_t playTime, Players players) {
    Bytes bytes = Filler(fileName, component.size);
    if (component.prefix == "cntrl") {
        PutInt32(bytes, PlayTimeOffset, playTime);
        bytes[CntrlMarkerOffset] = players == Players::One ? 2 : 1;
        if (saveName.size() < SaveNameLength) {
            // Zero-ended; the game leaves the bytes behind the zero as they were.
            PutText(bytes, SaveNameOffset, saveName.size() + 1, saveName);
        } else {
            PutText(bytes, SaveNameOffset, SaveNameLength, saveName.substr(0, SaveNameLength));
            bytes[SaveNameOffset + SaveNameLength] = 'X';  // must never show
        }
    } else if (component.prefix == "mails") {
        bytes[MailsMarkerOffset] = players == Players::One ? 0 : 1;
    }
    return bytes;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

Bytes DirDat() {
    Bytes bytes(DirDatSize, 0);
    PutInt32(bytes, 0, LastSaveNumber);
    const std::vector<Slot> slots = Slots();
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const std::size_t record = SlotRecordOffset + SlotRecordSize * k;
        for (std::size_t i = 0; i < 3; ++i) bytes[record + i] = slots[k].flags[i];
        PutInt32(bytes, record + SlotNumberOffset, slots[k].saveNumber);
        PutText(bytes, record + SlotTitleOffset, SlotTitleLength, slots[k].title);
    }
    return bytes;
}

bool WriteSample(const std::filesystem::path& folder) {
    if (!WriteBytes(folder / "dir.dat", DirDat())) return false;
    const std::vector<Slot> slots = Slots();
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (slots[k].saveNumber == 0) continue;
        const std::string number = std::to_string(900 + k);
        // A slot's save name is the one its title shows, between the quotes.
        const std::string& title = slots[k].title;
        const std::string saveName = title.substr(1, title.rfind('\'') - 1);
        for (const Component& component : Components) {
            const std::string fileName = std::string(component.prefix) + number + ".dat";
            if (!WriteBytes(folder / fileName,
                            ComponentBytes(component, fileName, saveName, slots[k].playTime, Players::One)))
                return false;
        }
    }
    for (const SourceSet& set : SourceSets()) {
        for (const Component& component : Components) {
            if (component.prefix == set.missing) continue;
            std::string fileName = std::string(component.prefix) + set.suffix;
            if (set.upperCase) fileName = Upper(fileName);
            const Bytes bytes = ComponentBytes(component, fileName, set.name, set.playTime, set.players);
            if (!WriteBytes(folder / fileName, bytes)) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample OUTPUT-FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_sample: cannot create %s: %s\n", folder.string().c_str(), error.message().c_str());
        return 1;
    }
    return WriteSample(folder) ? 0 : 1;
}
