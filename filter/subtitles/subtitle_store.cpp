// The data side of the subtitle store: the entry list, its finishing steps and the lookup of the
// entry due at a time.
#include "filter/subtitles/subtitle_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

void SubtitlePicture::Reset() {
    pixels.reset();
    width = 0;
    height = 0;
}

bool SubtitlePicture::Allocate(int32_t newWidth, int32_t newHeight) {
    Reset();
    if (newWidth < 1 || newHeight < 1) return false;
    int64_t bytes = static_cast<int64_t>(newWidth) * newHeight;
    if (bytes > std::numeric_limits<int32_t>::max()) return false;
    pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
    if (!pixels) return false;
    width = newWidth;
    height = newHeight;
    return true;
}

SubtitleEntry::SubtitleEntry(int32_t start, int32_t end, const ByteString& entryText)
    : startMs(start), endMs(end), kind(KindText), text(entryText) {}

SubtitleEntry::SubtitleEntry(int32_t start, int32_t end, SubtitlePicture* entryPicture)
    : startMs(start),
      endMs(end),
      kind(KindPicture),
      picture(entryPicture ? entryPicture : new SubtitlePicture) {}

SubtitleStore::SubtitleStore() = default;

const SubtitleFiles& SubtitleStore::Files() const {
    // Stateless: one shared instance opens every Windows path.
    static const SubtitleFiles windowsFiles;
    return files ? *files : windowsFiles;
}

SubtitleStore::~SubtitleStore() {
    Clear();
}

void SubtitleStore::Clear() {
    frameBased = false;
    utf8Text = false;
    overlapping = false;
    currentIndex = -1;
    entries.removeAll();
    delayMs = 0;
    fileName.destroy();
    formatName.destroy();
    selectedLanguage = 0;
    languages.removeAll();
}

int SubtitleStore::AppendEntry(SubtitleEntry* entry) {
    return entries.append(entry);
}

// Ordered by start only; the order of entries with equal starts is not significant, so a stable
// O(n log n) sort gives the same list as an exchange sort without its quadratic cost on large
// files.
void SubtitleStore::SortEntries() {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const SubtitleEntry* a, const SubtitleEntry* b) { return a->startMs < b->startMs; });
}

void SubtitleStore::FillEndTimes() {
    int32_t count = entries.count();
    if (count == 0) return;
    if (entries[count - 1]->endMs == 0) entries[count - 1]->endMs = SubtitleOpenEnd;
    for (int32_t i = 0; i + 1 < count; ++i) {
        SubtitleEntry* entry = entries[i];
        // startMs > 0 here, so subtracting 1 cannot wrap.
        if (entry->endMs == 0 && entries[i + 1]->startMs > 0)
            entry->endMs = entries[i + 1]->startMs - 1;
    }
}

// One pass that keeps the order: kept pointers move to the front, dropped entries are deleted,
// and the stale tail slots are released from the back (each release then moves nothing).
// Removing entries one by one would move the rest of the list each time, quadratic in a file
// with many invalid entries.
void SubtitleStore::DropInvalidEntries() {
    const int32_t count = entries.count();
    SubtitleEntry** items = entries.begin();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        SubtitleEntry* entry = items[i];
        bool invalid = entry->startMs >= entry->endMs;
        if (entry->kind == SubtitleEntry::KindText)
            invalid = invalid || entry->text.isEmpty();
        else
            invalid = invalid || !entry->picture || !entry->picture->HasPixels();
        if (invalid)
            delete entry;
        else
            items[kept++] = entry;
    }
    for (int32_t i = count - 1; i >= kept; --i) entries.release(i);
}

// An end of 0 that FillEndTimes left ("none") at a start of 0 stays: the entry is kept as the
// finishing steps of its format left it.
void SubtitleStore::SettleTimes() {
    const int32_t count = entries.count();
    SubtitleEntry** items = entries.begin();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        SubtitleEntry* entry = items[i];
        if (entry->endMs < 0) {
            delete entry;
            continue;
        }
        if (entry->startMs < 0) entry->startMs = 0;
        if (entry->endMs < entry->startMs) {
            delete entry;
            continue;
        }
        items[kept++] = entry;
    }
    for (int32_t i = count - 1; i >= kept; --i) entries.release(i);
    // An entry that starts later and ends no later than the one before lies inside it (a reply
    // that appears under a line and goes with it ends with it); the remembered pair would keep
    // the outer one and never show it.
    overlapping = false;
    for (int32_t i = 1; i < kept; ++i) {
        const SubtitleEntry* before = items[i - 1];
        const SubtitleEntry* entry = items[i];
        if (entry->startMs < before->startMs || entry->endMs < before->endMs ||
            (entry->endMs == before->endMs && entry->startMs > before->startMs)) {
            overlapping = true;
            break;
        }
    }
}

// trunc(frames * 1000 / fps) in double precision. A huge frame number at a tiny rate leaves the
// 32-bit range; it is held at the range's ends rather than converted with undefined behaviour.
static int32_t FrameToMs(int32_t frame, float fps) {
    double ms = std::trunc(static_cast<double>(frame) * 1000.0 / static_cast<double>(fps));
    if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(ms);
}

void SubtitleStore::FramesToMilliseconds(float fps) {
    if (!frameBased || !(fps > 0.0f)) return;  // also refuses NaN
    for (SubtitleEntry* entry : entries) {
        entry->startMs = FrameToMs(entry->startMs, fps);
        if (entry->endMs != SubtitleOpenEnd) entry->endMs = FrameToMs(entry->endMs, fps);
    }
    frameBased = false;
}

// The query interval is shifted into 64 bits so that a large delay cannot wrap it.
int32_t SubtitleStore::FindEntry(int32_t fromMs, int32_t toMs) const {
    const int64_t a = static_cast<int64_t>(fromMs) - delayMs;
    const int64_t b = static_cast<int64_t>(toMs) - delayMs;
    const int32_t count = entries.count();
    auto due = [&](const SubtitleEntry* e) { return !(b < e->startMs || e->endMs < a); };

    if (overlapping) {
        // The search below would step over an entry that a longer one before it hides; a
        // subtitle file has a few thousand entries, so one pass per frame costs little.
        int32_t found = -1;
        for (int32_t i = 0; i < count; ++i)
            if (due(entries[i]) && (found < 0 || entries[i]->startMs >= entries[found]->startMs))
                found = i;
        return found;
    }

    if (currentIndex >= 0) {
        const SubtitleEntry* p = currentIndex < count ? entries[currentIndex] : nullptr;
        const SubtitleEntry* q =
            static_cast<int64_t>(currentIndex) + 1 < count ? entries[currentIndex + 1] : nullptr;
        if (p && due(p)) return currentIndex;
        if (q && due(q)) return currentIndex + 1;
        if (p) {
            // Neither is due but the interval touches [p.start, q.end]: it lies in their gap.
            if (q && !(b < p->startMs || q->endMs < a)) return -1;
            if (!q && a > p->endMs) return -1;  // past the last entry
        }
    }

    int32_t lo = 0;
    int32_t hi = count - 1;
    while (hi >= lo) {
        int32_t mid = lo + (hi - lo) / 2;
        const SubtitleEntry* e = entries[mid];
        if (a > e->endMs)
            lo = mid + 1;
        else if (b >= e->startMs)
            return mid;
        else
            hi = mid - 1;
    }
    return -1;
}

void SubtitleStore::GetInfo(SubtitleInfo& info) const {
    info.delayMs = delayMs;
    info.fileName = fileName;
    info.formatName = formatName;
    info.selectedLanguage = selectedLanguage;
    info.languages.removeAll();
    for (int32_t i = 0; i < languages.count(); ++i)
        info.languages.append(new ByteString(*languages[i]));
}

namespace {

// A language name as the case-blind comparison sees it.
std::string FoldedName(const char* name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return folded;
}

}  // namespace

void SubtitleStore::NameLanguagesApart() {
    // Names are compared as texts, up to a first NUL byte if one is inside; the keys and the
    // labels are made from that text too, so that every label reads as a name of its own.
    std::unordered_set<std::string> taken;
    for (int32_t i = 0; i < languages.count(); ++i) taken.insert(FoldedName(languages[i]->c_str()));
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, int32_t> nextNumber;  // per repeated name
    for (int32_t i = 0; i < languages.count(); ++i) {
        const std::string name(languages[i]->c_str());
        const std::string folded = FoldedName(name.c_str());
        if (seen.insert(folded).second) continue;
        int32_t& number = nextNumber.try_emplace(folded, 2).first->second;
        // Each try takes a new number, and at most count names are taken, so this ends.
        for (;; ++number) {
            const std::string labelled =
                (name.empty() ? std::string() : name + " ") + "(" + std::to_string(number) + ")";
            const std::string key = FoldedName(labelled.c_str());
            if (!taken.insert(key).second) continue;
            seen.insert(key);
            languages[i]->assign(labelled.c_str(), labelled.size());
            ++number;
            break;
        }
    }
}
