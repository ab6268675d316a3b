/*
 * Turns a line-based text description into a MixerCard, checking it as it goes and stopping at the
 * first error. ParseMixerCard cuts the text into lines, SplitStatement cuts a line into keyword,
 * fields and name, and CardParser applies the result to the card. Order in the text carries the
 * structure: a source belongs to the latest destination, a control to the latest line and an item
 * to the list control still open. CardParser keeps that position between statements, so they must
 * be fed in text order and followed by finish, which checks what only the end can show.
 */
#include "platform/mixer/card.h"

#include <array>
#include <optional>

#include "platform/mixer/mixer.h"

namespace platform {
namespace {

// Destinations and sources have separate tables because "undefined", "digital", "line" and
// "telephone" occur in both and stand for different component types. Matching is exact, so upper
// case is refused.
struct TypeName {
    std::string_view name;
    uint32_t type;
};

constexpr std::array<TypeName, 9> kDestinationTypes{{
    {"undefined", MIXERLINE_COMPONENTTYPE_DST_UNDEFINED},
    {"digital", MIXERLINE_COMPONENTTYPE_DST_DIGITAL},
    {"line", MIXERLINE_COMPONENTTYPE_DST_LINE},
    {"monitor", MIXERLINE_COMPONENTTYPE_DST_MONITOR},
    {"speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
    {"headphones", MIXERLINE_COMPONENTTYPE_DST_HEADPHONES},
    {"telephone", MIXERLINE_COMPONENTTYPE_DST_TELEPHONE},
    {"wavein", MIXERLINE_COMPONENTTYPE_DST_WAVEIN},
    {"voicein", MIXERLINE_COMPONENTTYPE_DST_VOICEIN},
}};

constexpr std::array<TypeName, 11> kSourceTypes{{
    {"undefined", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
    {"digital", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
    {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
    {"microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    {"synthesizer", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
    {"compactdisc", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
    {"telephone", MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE},
    {"pcspeaker", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
    {"waveout", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
    {"auxiliary", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
    {"analog", MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
}};

// The kind, not the control type, decides which fields a control accepts and where its initial
// values come from: value= for faders and switches, the items for lists.
struct ControlName {
    std::string_view name;
    uint32_t type;
    MixerControlKind kind;
};

constexpr std::array<ControlName, 9> kControlTypes{{
    {"volume", MIXERCONTROL_CONTROLTYPE_VOLUME, MixerControlKind::Fader},
    {"bass", MIXERCONTROL_CONTROLTYPE_BASS, MixerControlKind::Fader},
    {"treble", MIXERCONTROL_CONTROLTYPE_TREBLE, MixerControlKind::Fader},
    {"mute", MIXERCONTROL_CONTROLTYPE_MUTE, MixerControlKind::Switch},
    {"onoff", MIXERCONTROL_CONTROLTYPE_ONOFF, MixerControlKind::Switch},
    {"loudness", MIXERCONTROL_CONTROLTYPE_LOUDNESS, MixerControlKind::Switch},
    {"mono", MIXERCONTROL_CONTROLTYPE_MONO, MixerControlKind::Switch},
    {"mixer", MIXERCONTROL_CONTROLTYPE_MIXER, MixerControlKind::List},
    {"mux", MIXERCONTROL_CONTROLTYPE_MUX, MixerControlKind::List},
}};

// A carriage return is not blank here, which is why ParseMixerCard strips it from the line end
// itself.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Accepts the whole text or nothing: signs, blanks, an empty text and values above 32 bits give
// nullopt. Only a 0x prefix changes the base, so "010" is ten.
std::optional<uint32_t> ParseNumber(std::string_view text) {
    unsigned base = 10;
    // The size test leaves a bare "0x" to the decimal branch, where the x is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // value stays below 2^32 before each step, so value * 16 + 15 cannot overflow 64 bits.
        value = value * base + digit;
        // Checked after each digit, so a long number stops early: "4294967296" fails on its last
        // digit, "4294967295" passes.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(value);
}

// One statement split into its keyword, its fields and its name.
struct Statement {
    std::string_view keyword;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::optional<std::string_view> name;
};

// Splits by form only; whether a keyword or field makes sense is left to CardParser. The name is
// the one part that may hold blanks, so it has to come last: in "source type=analog name=Line In"
// the name is "Line In", and a field written after name= would become part of it.
bool SplitStatement(std::string_view line, Statement& statement, std::string& cause) {
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
    };
    auto word = [&] {
        size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) ++pos;
        return line.substr(start, pos - start);
    };
    skipBlanks();
    statement.keyword = word();
    for (skipBlanks(); pos < line.size(); skipBlanks()) {
        if (line.substr(pos, 5) == "name=") {
            std::string_view name = line.substr(pos + 5);
            while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
            statement.name = name;
            return true;
        }
        std::string_view field = word();
        size_t equals = field.find('=');
        // An empty key is an error, but an empty value such as "mid=" passes here and fails when
        // it is read as a number.
        if (equals == std::string_view::npos || equals == 0) {
            cause = "expected key=value, found \"" + std::string(field) + "\"";
            return false;
        }
        std::string_view key = field.substr(0, equals);
        // Refusing a repeated key means the later lookup, which takes the first match, cannot
        // silently ignore a second value.
        for (const auto& existing : statement.fields) {
            if (existing.first == key) {
                cause = "field \"" + std::string(key) + "\" given twice";
                return false;
            }
        }
        statement.fields.emplace_back(key, field.substr(equals + 1));
    }
    return true;
}

// Fills the card in place, one statement at a time. A failed call returns false with the reason in
// cause and may leave the card half filled, so parsing should not go on after it.
class CardParser {
  public:
    explicit CardParser(MixerCard& card) : card_(card) {}

    bool statement(const Statement& s, std::string& cause) {
        if (!haveMixer_ && s.keyword != "mixer") {
            cause = "the first statement must be \"mixer\"";
            return false;
        }
        // Handled before the open list is closed: once a mixer statement has been accepted,
        // another one fails anyway.
        if (s.keyword == "mixer") return mixer(s, cause);
        if (!closeList(cause)) return false;  // any statement but `item` ends a list
        if (s.keyword == "destination") return line(s, false, cause);
        if (s.keyword == "source") return line(s, true, cause);
        if (s.keyword == "control") return control(s, cause);
        cause = "unknown statement \"" + std::string(s.keyword) + "\"";
        return false;
    }

    // Appends to the open list control without closing it. The caller sends "item" here instead of
    // to statement(), which would end the list first.
    bool item(const Statement& s, std::string& cause) {
        MixerCardControl* list = openList_;
        if (list == nullptr) {
            cause = "\"item\" outside a mixer or mux control";
            return false;
        }
        if (!onlyFields(s, {"value"}, cause) || !name(s, kMixerMaxNameBytes, cause)) return false;
        if (list->items.size() == kMixerMaxItems) {
            cause = "more than 64 items";
            return false;
        }
        uint32_t value = 0;
        if (auto text = field(s, "value")) {
            auto number = ParseNumber(*text);
            if (!number || *number > 1) {
                cause = "item value must be 0 or 1";
                return false;
            }
            value = *number;
        }
        list->items.push_back({std::string(*s.name), value});
        return true;
    }

    // A list at the very end of the text has no following statement to close it, so its items are
    // checked and its initial values set here.
    bool finish(std::string& cause) {
        if (!haveMixer_) {
            cause = "no \"mixer\" statement";
            return false;
        }
        if (!closeList(cause)) return false;
        if (card_.destinations.empty()) {
            cause = "the card has no destination";
            return false;
        }
        return true;
    }

    bool inList() const { return openList_ != nullptr; }

  private:
    static std::optional<std::string_view> field(const Statement& s, std::string_view key) {
        for (const auto& f : s.fields)
            if (f.first == key) return f.second;
        return std::nullopt;
    }

    // Callers run this before reading fields, so a misspelt key is reported instead of leaving a
    // default in force. The name is stored apart from the fields and needs no entry in the allowed
    // list.
    static bool onlyFields(const Statement& s, std::initializer_list<std::string_view> allowed,
                           std::string& cause) {
        for (const auto& f : s.fields) {
            bool known = false;
            for (auto a : allowed) known = known || a == f.first;
            if (!known) {
                cause = "unknown field \"" + std::string(f.first) + "\"";
                return false;
            }
        }
        return true;
    }

    static bool name(const Statement& s, size_t limit, std::string& cause) {
        if (!s.name || s.name->empty()) {
            cause = "missing name=";
            return false;
        }
        if (s.name->size() > limit) {
            cause = "name longer than " + std::to_string(limit) + " bytes";
            return false;
        }
        return true;
    }

    // An absent key is a success that leaves out untouched, so callers put the default in out
    // beforehand.
    static bool number(const Statement& s, std::string_view key, uint32_t& out,
                       std::string& cause) {
        auto text = field(s, key);
        if (!text) return true;
        auto value = ParseNumber(*text);
        if (!value) {
            cause = "bad number in " + std::string(key) + "=" + std::string(*text);
            return false;
        }
        out = *value;
        return true;
    }

    // A template only because the two tables differ in length. Unlike number(), an absent type= is
    // an error, since a line has no default type.
    template <size_t N>
    static bool lookup(const std::array<TypeName, N>& table, const Statement& s, uint32_t& out,
                       std::string& cause) {
        auto text = field(s, "type");
        if (!text) {
            cause = "missing type=";
            return false;
        }
        for (const auto& entry : table) {
            if (entry.name == *text) {
                out = entry.type;
                return true;
            }
        }
        cause = "unknown line type \"" + std::string(*text) + "\"";
        return false;
    }

    bool mixer(const Statement& s, std::string& cause) {
        if (haveMixer_) {
            cause = "a second \"mixer\" statement";
            return false;
        }
        // The start value lies above 16 bits, so an absent mid= or pid= fails the same range check
        // as one that is too large, such as 0x10000.
        uint32_t mid = UINT32_MAX, pid = UINT32_MAX;
        if (!onlyFields(s, {"mid", "pid", "version"}, cause) || !number(s, "mid", mid, cause) ||
            !number(s, "pid", pid, cause) || !number(s, "version", card_.version, cause) ||
            !name(s, kMixerMaxDeviceBytes, cause))
            return false;
        if (mid > UINT16_MAX || pid > UINT16_MAX) {
            cause = "mid= and pid= are required and at most 0xFFFF";
            return false;
        }
        card_.mid = uint16_t(mid);
        card_.pid = uint16_t(pid);
        card_.name = std::string(*s.name);
        // Set only once the whole statement has been accepted; until then statement() refuses
        // other keywords.
        haveMixer_ = true;
        return true;
    }

    // Builds the line in a local and adds it to the card only after its fields pass. An absent
    // channels= keeps the value MixerCardLine starts with.
    bool line(const Statement& s, bool isSource, std::string& cause) {
        MixerCardLine line;
        if (!onlyFields(s, {"type", "channels"}, cause) ||
            !(isSource ? lookup(kSourceTypes, s, line.componentType, cause)
                       : lookup(kDestinationTypes, s, line.componentType, cause)) ||
            !number(s, "channels", line.channels, cause) || !name(s, kMixerMaxNameBytes, cause))
            return false;
        if (line.channels < 1 || line.channels > kMixerMaxChannels) {
            cause = "channels must be 1 to 8";
            return false;
        }
        line.name = std::string(*s.name);
        if (!isSource) {
            if (card_.destinations.size() == kMixerMaxDestinations) {
                cause = "more than 32 destinations";
                return false;
            }
            card_.destinations.push_back({std::move(line), {}});
            // Taken after the push, because growing the vector may move its elements. Controls
            // that follow now go to this destination, until the next line statement.
            currentLine_ = &card_.destinations.back().line;
            return true;
        }
        if (card_.destinations.empty()) {
            cause = "\"source\" before any destination";
            return false;
        }
        // Sources attach to the last destination, so the limit counts per destination and not over
        // the card.
        auto& sources = card_.destinations.back().sources;
        if (sources.size() == kMixerMaxSources) {
            cause = "more than 64 sources on one destination";
            return false;
        }
        sources.push_back(std::move(line));
        currentLine_ = &sources.back();
        return true;
    }

    // Adds a control to the current line. Faders and switches are complete when this returns; a
    // list stays open and gets its initial values from closeList.
    bool control(const Statement& s, std::string& cause) {
        if (currentLine_ == nullptr) {
            cause = "\"control\" before any line";
            return false;
        }
        if (currentLine_->controls.size() == kMixerMaxControls) {
            cause = "more than 64 controls on one line";
            return false;
        }
        auto typeText = field(s, "type");
        const ControlName* type = nullptr;
        for (const auto& entry : kControlTypes)
            if (typeText && entry.name == *typeText) type = &entry;
        if (type == nullptr) {
            cause = typeText ? "unknown control type \"" + std::string(*typeText) + "\""
                             : "missing type=";
            return false;
        }
        MixerCardControl control;
        control.controlType = type->type;
        control.kind = type->kind;
        bool fader = type->kind == MixerControlKind::Fader;
        // Bounds and steps belong to faders alone, so min= on a mute is an unknown field and not a
        // value silently dropped.
        if (fader ? !onlyFields(s, {"type", "min", "max", "steps", "value"}, cause)
                  : !onlyFields(s, {"type", "value"}, cause))
            return false;
        if (!name(s, kMixerMaxNameBytes, cause)) return false;
        control.name = std::string(*s.name);
        if (fader) {
            // Must be set before number() runs, which keeps it when max= is absent. With min=100
            // alone the range is 100 to 65535.
            control.maximum = 65535;
            if (!number(s, "min", control.minimum, cause) ||
                !number(s, "max", control.maximum, cause))
                return false;
            if (control.minimum > control.maximum) {
                cause = "min= above max=";
                return false;
            }
            // Computed after the bounds are known to be in order, since the unsigned difference
            // would wrap otherwise. The default is one step per unit: min=0 max=31 gives 31 steps.
            control.steps = control.maximum - control.minimum;
            if (!number(s, "steps", control.steps, cause)) return false;
        }
        if (type->kind == MixerControlKind::List) {
            // A list does allow value= in the field check above, just so that this clearer message
            // can be given.
            if (field(s, "value")) {
                cause = "a list control takes its values from its items";
                return false;
            }
            currentLine_->controls.push_back(std::move(control));
            // Points at the element inside the vector, not at the local that was moved from, so
            // that items land in the card.
            openList_ = &currentLine_->controls.back();
            return true;
        }
        if (!initialValues(s, control, currentLine_->channels, cause)) return false;
        currentLine_->controls.push_back(std::move(control));
        return true;
    }

    // Works out the starting values from value=, or from the minimum (fader) or 0 (switch) when it
    // is absent. A fader ends with one value per channel and a switch with one in total.
    static bool initialValues(const Statement& s, MixerCardControl& control, uint32_t channels,
                              std::string& cause) {
        bool fader = control.kind == MixerControlKind::Fader;
        std::vector<uint32_t> values;
        if (auto text = field(s, "value")) {
            std::string_view rest = *text;
            while (true) {
                size_t comma = rest.find(',');
                // Without a comma, substr takes the rest of the text. A trailing comma as in "5,"
                // leaves an empty last piece, which ParseNumber refuses.
                auto value = ParseNumber(rest.substr(0, comma));
                if (!value) {
                    cause = "bad number in value=" + std::string(*text);
                    return false;
                }
                if (values.size() == kMixerMaxChannels) {
                    cause = "too many values";
                    return false;
                }
                values.push_back(*value);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        } else {
            values.push_back(fader ? control.minimum : 0);
        }
        uint32_t count = fader ? channels : 1;
        // One number serves all channels: value=100 on a two-channel fader becomes 100, 100. Three
        // numbers on that line match neither form and are refused below.
        if (values.size() == 1) values.resize(count, values[0]);
        if (values.size() != count) {
            cause = fader ? "value= needs one number or one per channel" : "a switch has one value";
            return false;
        }
        // Runs after the values are spread over the channels, and covers the default too. Both
        // bounds of a fader are allowed.
        for (uint32_t v : values) {
            if (fader ? (v < control.minimum || v > control.maximum) : v > 1) {
                cause = "value outside the control's bounds";
                return false;
            }
        }
        control.initial = std::move(values);
        return true;
    }

    // Ends the list control being read: it needs items, and a mux exactly one selected.
    bool closeList(std::string& cause) {
        MixerCardControl* list = openList_;
        // Cleared before the checks, so the list counts as closed whatever they find; with no list
        // open the call succeeds and does nothing.
        openList_ = nullptr;
        if (list == nullptr) return true;
        if (list->items.empty()) {
            cause = "list control \"" + list->name + "\" has no items";
            return false;
        }
        size_t selected = 0;
        // Item values are 0 or 1, so their sum is the number of selected items.
        for (const auto& item : list->items) selected += item.value;
        if (list->controlType == MIXERCONTROL_CONTROLTYPE_MUX) {
            if (selected > 1) {
                cause = "mux \"" + list->name + "\" has more than one item selected";
                return false;
            }
            // A mux with nothing selected falls back to its first item: 0, 0, 0 becomes 1, 0, 0. A
            // "mixer" list may have none or several selected and is left alone.
            if (selected == 0) list->items[0].value = 1;
        }
        // Copied last, so that the selection just made for a mux is included; the order is that of
        // the items.
        for (const auto& item : list->items) list->initial.push_back(item.value);
        return true;
    }

    // Held by reference and written as parsing goes on, so the card has to outlive the parser.
    MixerCard& card_;
    bool haveMixer_ = false;
    // Pointers into card_: valid because only the vector they point into the back of grows
    // afterwards through a new statement that resets them first.
    MixerCardLine* currentLine_ = nullptr;
    // Set only while a mixer or mux control is taking items; null means that an "item" has nowhere
    // to go.
    MixerCardControl* openList_ = nullptr;
};

}  // namespace

// The card is reset first, so nothing of its earlier content remains. On false it may hold what
// was read before the error, and error gives the reason, with the line number when a particular
// line is to blame. On true error is left as it was.
bool ParseMixerCard(std::string_view text, MixerCard& card, std::string& error) {
    card = MixerCard{};
    if (text.size() > kMixerCardMaxBytes) {
        error = "card description larger than 64 KiB";
        return false;
    }
    CardParser parser(card);
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; then the rest of the text is consumed and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // what a text editor shows.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) ++first;
        // A # starts a comment only as the first non-blank character; further along it is part of
        // a field or a name.
        if (first == line.size() || line[first] == '#') continue;

        std::string cause;
        Statement statement;
        bool ok = SplitStatement(line, statement, cause);
        // A NUL is not a blank, so splitting would carry it into a name, where std::string keeps
        // it but code reading a C string would stop short.
        if (ok && line.find('\0') != std::string_view::npos) {
            cause = "NUL byte in the line";
            ok = false;
        }
        if (ok)
            ok = statement.keyword == "item" ? parser.item(statement, cause)
                                             : parser.statement(statement, cause);
        if (!ok) {
            error = "line " + std::to_string(lineNumber) + ": " + cause;
            return false;
        }
    }
    // Errors found here concern the card as a whole, or a list left open at the end, and go out
    // without a line number.
    return parser.finish(error);
}

}  // namespace platform
