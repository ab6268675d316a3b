#include "installer/ui/text_hosts.h"

#include <cstdint>
#include <cstdlib>

#include "installer/ui/locate_thread.h"
#include "platform/codepage.h"

namespace {

std::string utf8(const std::string& text) {
    return platform::Cp1252ToUtf8(text);
}

}  // namespace

// "&Next" gives "Next" and "A&&B" gives "A&B"; a lone '&' at the very end stays. The markers are
// removed from the cp1252 bytes before the conversion.
std::string ButtonLabel(const std::string& text) {
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&&" keeps the second '&'
        label += text[i];
    }
    return utf8(label);
}

// "On-line &Registration" gives 'r'. A "&&" is stepped over as a pair, so its second '&' is not
// taken for a marker.
char ButtonMnemonic(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // The cast keeps a cp1252 letter above 7F from turning negative where char is signed.
        char c = static_cast<char>(platform::FoldCase(static_cast<uint8_t>(text[i + 1])));
        return c;
    }
    return 0;
}

// ---- UnattendedHost

void UnattendedHost::showInitFailure(const std::string& text, const std::string& caption) {
    std::fprintf(details_, "%s: %s\n", utf8(caption).c_str(), utf8(text).c_str());
}

// The id must match exactly, case included. When it is not offered the run ends as Stopped, and
// languageMissing_ lets the caller tell this from other stops.
bool UnattendedHost::chooseLanguage(const LanguagePage& page, int& selected) {
    selected = 0;
    if (language_.empty()) return true;
    for (size_t i = 0; i < page.ids.size(); ++i) {
        if (page.ids[i] == language_) {
            selected = static_cast<int>(i);
            return true;
        }
    }
    std::fprintf(details_, "the setup offers no language %s\n", utf8(language_).c_str());
    languageMissing_ = true;
    return false;
}

bool UnattendedHost::askDirectory(const DirectoryPage& page, std::string& directory) {
    // `directory` arrives holding the proposal, which stands unless one was set. The separate flag
    // lets even an empty directory count as set.
    if (hasDirectory_) directory = directory_;
    std::fprintf(details_, "%s %s\n", utf8(page.prompt).c_str(), utf8(directory).c_str());
    return true;
}

void UnattendedHost::openProgress(const std::string&) {
    // Restarts together with the controller's log, which beginProgress clears, because finish uses
    // the count as an index into that log.
    printed_ = 0;
}

void UnattendedHost::showProgress(const std::string& text, int) {
    if (text.empty()) return;
    ++printed_;
    std::fprintf(details_, "%s\n", utf8(text).c_str());
    std::fflush(details_);
}

// After five printed reports and a failed command the page has six lines and printed_ is 5, so
// only the failure line is printed here.
FinishChoice UnattendedHost::finish(const FinishPage& page) {
    // Every details line was printed as it was reported; the failure line closes them.
    for (size_t i = printed_; i < page.detailsLines.size(); ++i)
        std::fprintf(details_, "%s\n", utf8(page.detailsLines[i]).c_str());
    printed_ = 0;
    std::fprintf(out_, "%s\n", utf8(page.text).c_str());
    std::fflush(out_);
    return FinishChoice::Ok;
}

void UnattendedHost::search(const SearchPage& page, LocateThread& worker) {
    if (!page.message.empty()) std::fprintf(details_, "%s\n", utf8(page.message).c_str());
    Mailbox mailbox;
    // The lambda refers to the local mailbox, so this function must not return before the post;
    // wait ensures that. Nothing here cancels the search, which runs to its end.
    worker.start([&mailbox] { mailbox.post(); });
    mailbox.wait();
}

// ---- ConsoleHost

bool ConsoleHost::readLine(std::string& line) {
    // The prompts end without a line break, so they are flushed before the read blocks.
    std::fflush(out_);
    line.clear();
    // An int, since a char could not tell EOF from a byte FF.
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
    // A last line without a line break still counts as an answer; only an end with nothing read is
    // reported as the end of input.
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Asks again until an answer fits. The list must not be empty, as the first button is the default
// shown in brackets.
int ConsoleHost::askButtons(const std::vector<std::string>& buttons) {
    while (true) {
        std::string prompt;
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (i) prompt += " / ";
            prompt += ButtonLabel(buttons[i]);
            if (char m = ButtonMnemonic(buttons[i])) prompt += std::string(" (") + m + ")";
        }
        std::fprintf(out_, "%s [%s]: ", prompt.c_str(), ButtonLabel(buttons[0]).c_str());
        std::string answer;
        if (!readLine(answer)) {
            std::fputc('\n', out_);
            return -1;
        }
        if (answer.empty()) return 0;
        std::string folded;
        // The mnemonics are cp1252 bytes, so the UTF-8 answer is converted first; a letter of two
        // bytes then becomes the single one compared below. An answer that does not convert is
        // used as typed.
        if (!platform::Utf8ToCp1252(answer, folded)) folded = answer;
        folded = platform::FoldCase(folded);
        for (size_t i = 0; i < buttons.size(); ++i) {
            char m = ButtonMnemonic(buttons[i]);
            if ((folded.size() == 1 && m && folded[0] == m) ||
                folded == platform::FoldCase(ButtonLabel(buttons[i])))
                return static_cast<int>(i);
        }
        std::fprintf(out_, "?\n");
    }
}

void ConsoleHost::showInitFailure(const std::string& text, const std::string& caption) {
    std::fprintf(out_, "%s: %s\n", utf8(caption).c_str(), utf8(text).c_str());
    std::fflush(out_);
}

void ConsoleHost::openBackground(const std::string& caption) {
    std::fprintf(out_, "== %s ==\n", utf8(caption).c_str());
}

bool ConsoleHost::chooseLanguage(const LanguagePage& page, int& selected) {
    std::fprintf(out_, "%s\n", utf8(page.prompt).c_str());
    for (size_t i = 0; i < page.names.size(); ++i)
        std::fprintf(out_, "  %zu. %s\n", i + 1, utf8(page.names[i]).c_str());
    while (true) {
        std::fprintf(out_, "%s (1-%zu), %s (c) [1]: ", ButtonLabel(page.next).c_str(),
                     page.names.size(), ButtonLabel(page.cancel).c_str());
        std::string answer;
        if (!readLine(answer)) {
            std::fputc('\n', out_);
            return false;
        }
        if (answer.empty()) {
            selected = 0;
            return true;
        }
        // The cancel letter is fixed here, as the prompt shows, and not taken from the button's
        // mnemonic.
        if (answer == "c" || answer == "C") return false;
        char* end = nullptr;
        long n = std::strtol(answer.c_str(), &end, 10);
        // "2" selects index 1. The end check refuses "2x", and the range check refuses 0 and the
        // clamped value strtol gives for a number too large.
        if (end && *end == '\0' && n >= 1 && n <= static_cast<long>(page.names.size())) {
            selected = static_cast<int>(n - 1);
            return true;
        }
        std::fprintf(out_, "?\n");
    }
}

bool ConsoleHost::welcome(const WelcomePage& page) {
    std::fprintf(out_, "\n%s\n\n", utf8(page.title).c_str());
    // Cancel (1) and the end of input (-1) both count as a refusal.
    return askButtons({page.next, page.cancel}) == 0;
}

bool ConsoleHost::askDirectory(const DirectoryPage& page, std::string& directory) {
    std::fprintf(out_, "%s\n  [%s]: ", utf8(page.prompt).c_str(), utf8(directory).c_str());
    std::string answer;
    if (!readLine(answer)) {
        std::fputc('\n', out_);
        return false;
    }
    if (!answer.empty()) {
        std::string cp1252;
        if (!platform::Utf8ToCp1252(answer, cp1252)) {
            std::fprintf(out_, "the directory has a character outside the ANSI code page\n");
            // `directory` is still the proposal, so the whole question starts over, and the inner
            // call's answer, its buttons included, is final.
            return askDirectory(page, directory);
        }
        // Set before the buttons are asked; after a Cancel the controller discards it.
        directory = cp1252;
    }
    return askButtons({page.next, page.cancel}) == 0;
}

void ConsoleHost::openProgress(const std::string& title) {
    std::fprintf(out_, "\n%s\n", utf8(title).c_str());
    // No percent equals -1, so without a terminal the first drawBar prints its 0% line.
    lastPercent_ = -1;
    barShown_ = false;
    lastText_.clear();
    drawBar("", 0);
}

void ConsoleHost::drawBar(const std::string& text, int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (!terminal_) {
        // Plain lines: every details text, and the percent when it moves.
        if (!text.empty())
            std::fprintf(out_, "[%3d%%] %s\n", percent, utf8(text).c_str());
        else if (percent != lastPercent_)
            std::fprintf(out_, "[%3d%%]\n", percent);
        lastPercent_ = percent;
        std::fflush(out_);
        return;
    }
    if (!text.empty()) lastText_ = text;
    constexpr int BarWidth = 30;
    int filled = percent * BarWidth / 100;
    std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(BarWidth - filled), '.') + "] ";
    char number[8];
    std::snprintf(number, sizeof number, "%3d%% ", percent);
    line += number;
    // The line is cut to fit 80 columns, so that the carriage return always finds its start;
    // never inside a character's bytes, which would leave a broken one at the end.
    std::string shown = utf8(lastText_);
    size_t room = 79 - (line.size() - 1);
    if (shown.size() > room) {
        while (room > 0 && (static_cast<uint8_t>(shown[room]) & 0xC0) == 0x80) --room;
        shown.resize(room);
    }
    line += shown;
    std::fprintf(out_, "%s\x1b[K", line.c_str());
    std::fflush(out_);
    barShown_ = true;
    lastPercent_ = percent;
}

void ConsoleHost::showProgress(const std::string& text, int percent) {
    drawBar(text, percent);
}

void ConsoleHost::closeProgress() {
    // The bar leaves the cursor in its own line, so a line break must come before further output.
    if (terminal_ && barShown_) std::fputc('\n', out_);
    std::fflush(out_);
}

FinishChoice ConsoleHost::finish(const FinishPage& page) {
    std::fprintf(out_, "\n%s\n\n", utf8(page.text).c_str());
    std::vector<std::string> buttons = {page.ok, page.details};
    // Added last, so index 2 can come back only when registration is enabled.
    if (page.registrationEnabled) buttons.push_back(page.registration);
    while (true) {
        // The details list returns to the question. The end of input (-1) counts as OK, so the
        // loop cannot spin on a closed input.
        int choice = askButtons(buttons);
        if (choice == 1) {
            std::fprintf(out_, "-- %s\n", utf8(page.detailsCaption).c_str());
            for (const std::string& line : page.detailsLines)
                std::fprintf(out_, "%s\n", utf8(line).c_str());
            std::fprintf(out_, "--\n");
            continue;
        }
        return choice == 2 ? FinishChoice::Registration : FinishChoice::Ok;
    }
}

void ConsoleHost::search(const SearchPage& page, LocateThread& worker) {
    std::fprintf(out_, "%s\n", utf8(page.message).c_str());
    // Flushed because nothing more is written until the search ends.
    std::fflush(out_);
    Mailbox mailbox;
    worker.start([&mailbox] { mailbox.post(); });
    mailbox.wait();
}
