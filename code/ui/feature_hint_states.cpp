/*
 * Holds the state, last shown time and reservation token of each hint in three maps keyed by the
 * hint's id, and converts the states to and from text. The constructor reads the text through
 * SplitEntries, and Serialize writes it with QuoteEntry. A missing map entry stands for the
 * default: unseen, 0 or "". Ids read from the text are not checked against the known hints, so an
 * unknown id with a valid state is written out again. Times and tokens are not part of the text.
 */
#include "ui/feature_hint_states.h"

#include "foundation/comma_text.h"
#include "platform/text.h"

#include <algorithm>
#include <vector>

namespace bh {

namespace {

// The entries of a ";"-delimited text, a double-quoted entry unquoted
// (a doubled quote inside stands for one).
std::vector<std::string> SplitEntries(std::string_view text) {
    std::vector<std::string> entries;
    size_t at = 0;
    // With "<=" a trailing ";" yields one last empty entry, as does an empty text; the constructor
    // skips those for lack of an "=".
    while (at <= text.size()) {
        std::string entry;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size()) {
                if (text[at] == '"') {
                    // A doubled quote is data and a single one ends the quoted part: "a""b" in
                    // quotes reads as a"b.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        entry.push_back('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                entry.push_back(text[at++]);
            }
        }
        // Text between the closing quote and the next ";" is added to the entry. An unclosed quote
        // has already run to the end of the text, so nothing is left to add.
        size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            end = text.size();
        entry.append(text.substr(at, end - at));
        entries.push_back(std::move(entry));
        at = end + 1;
    }
    return entries;
}

// An entry that holds ";" or a quote, or starts with a blank, goes in quotes.
std::string QuoteEntry(const std::string& entry) {
    // Unquoted, an entry holding ";" would be split in two by SplitEntries on the next load.
    if (entry.find_first_of(";\"") == std::string::npos && (entry.empty() || entry[0] != ' '))
        return entry;
    return DoubleQuoted(entry);
}

} // namespace

TFeatureHintStates::TFeatureHintStates(std::string_view serialized) {
    if (serialized.empty())
        return;
    for (const std::string& entry : SplitEntries(serialized)) {
        // The first "=" separates id and state, so an id read here cannot contain one; "=x" has no
        // id and is skipped.
        size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        std::optional<TFeatureHintState> state =
            ParseFeatureHintState(std::string_view(entry).substr(equals + 1));
        if (!state)
            continue;
        std::string id = entry.substr(0, equals);
        // A later unseen entry removes what an earlier one stored for the id, so fStates never
        // holds fhsUnseen.
        if (*state == fhsUnseen)
            fStates.erase(id);
        else
            fStates[id] = *state;
    }
}

TFeatureHintState TFeatureHintStates::GetState(TFeatureHintKind kind) const {
    auto found = fStates.find(GetFeatureHintDefinition(kind).Id);
    return found == fStates.end() ? fhsUnseen : found->second;
}

void TFeatureHintStates::SetState(TFeatureHintKind kind, TFeatureHintState state) {
    const std::string id = GetFeatureHintDefinition(kind).Id;
    if (state == fhsUnseen)
        fStates.erase(id);
    else
        fStates[id] = state;
    // A token belongs to a deferred hint only. Setting fhsDeferred keeps a token already stored,
    // so state and token may be set in either order.
    if (state != fhsDeferred)
        fReservationTokens.erase(id);
}

TDateTime TFeatureHintStates::GetLastShownAt(TFeatureHintKind kind) const {
    auto found = fLastShownAt.find(GetFeatureHintDefinition(kind).Id);
    return found == fLastShownAt.end() ? 0 : found->second;
}

void TFeatureHintStates::SetLastShownAt(TFeatureHintKind kind, TDateTime value) {
    const std::string id = GetFeatureHintDefinition(kind).Id;
    if (value <= 0)
        fLastShownAt.erase(id);
    else
        fLastShownAt[id] = value;
}

std::string TFeatureHintStates::GetReservationToken(TFeatureHintKind kind) const {
    auto found = fReservationTokens.find(GetFeatureHintDefinition(kind).Id);
    return found == fReservationTokens.end() ? std::string() : found->second;
}

void TFeatureHintStates::SetReservationToken(TFeatureHintKind kind, const std::string& token) {
    const std::string id = GetFeatureHintDefinition(kind).Id;
    if (token.empty())
        fReservationTokens.erase(id);
    else
        fReservationTokens[id] = token;
}

std::string TFeatureHintStates::Serialize() const {
    std::vector<std::string> entries;
    for (const auto& [id, state] : fStates)
        if (state != fhsUnseen)
            entries.push_back(id + "=" + FeatureHintStateName(state));
    // The map is ordered by exact id, with "B" before "a"; sorting again without regard to case
    // puts "a" first. Whole entries are compared, state name included.
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b) { return CompareTextAscii(a, b) < 0; });
    std::string text;
    for (const std::string& entry : entries) {
        // Each entry contains "=", so the text is empty only before the first one and no separator
        // is lost.
        if (!text.empty())
            text += ";";
        text += QuoteEntry(entry);
    }
    return text;
}

} // namespace bh
