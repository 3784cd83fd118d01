/*
 * Picks the status, the answer records and the lines that report trouble out of dig's printed
 * text. parse_dig goes through it once, line by line, and a flag remembers whether the current
 * line belongs to the answer section.
 */
#include "dig_output.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

std::string folded(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    std::string out;
    while (words >> word) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Takes a copy to lower its case, so the words in the list must be lower case themselves.
bool complains(std::string line) {
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word :
         {"warning", "malformed", "mismatch", "timed out", "communications error", "no servers",
          "unexpected source", "couldn't"}) {
        if (line.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

dig_output parse_dig(const std::string& text) {
    dig_output out;
    std::istringstream lines(text);
    std::string line;
    bool in_answers = false;
    while (std::getline(lines, line)) {
        if (const auto at = line.find("status: ");
            line.rfind(";; ->>HEADER<<-", 0) == 0 && at != std::string::npos) {
            // The comma is searched for from `at`, past the one after the opcode. With "status: "
            // at 31 and the comma at 46, 7 characters remain: NOERROR.
            out.status = line.substr(at + 8, line.find(',', at) - at - 8);
        }
        if (complains(line)) {
            out.complaints.push_back(line);
        }
        if (line.rfind(";; ANSWER SECTION:", 0) == 0) {
            in_answers = true;
        } else if (line.empty()) {
            // A blank line ends the section, which keeps later sections out of the answers.
            in_answers = false;
        } else if (in_answers) {
            out.answers.push_back(folded(line));
        }
    }
    return out;
}
