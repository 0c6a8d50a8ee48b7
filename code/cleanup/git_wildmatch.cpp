#include "cleanup/git_wildmatch.h"

#include <cctype>
#include <unordered_map>

namespace bh {

namespace {

// How far a failed match reaches: this position only, up to the next "**",
// or the whole match (the text ran out).
enum class TWildResult { wrMatch, wrNoMatch, wrAbortAll, wrAbortToStarStar };

bool IsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
unsigned char Fold(unsigned char c, uint8_t flags) {
    return (flags & gwCaseFold) && IsUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
bool IsGlobSpecial(unsigned char c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// Whether the character belongs to the named class; false for an unknown name.
bool InClass(std::string_view name, unsigned char c, uint8_t flags, bool& known) {
    known = true;
    if (name == "alnum")
        return std::isalnum(c) != 0;
    if (name == "alpha")
        return std::isalpha(c) != 0;
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "cntrl")
        return std::iscntrl(c) != 0;
    if (name == "digit")
        return c >= '0' && c <= '9';
    if (name == "graph")
        return std::isgraph(c) != 0;
    if (name == "lower")
        return IsLower(c);
    if (name == "print")
        return std::isprint(c) != 0;
    if (name == "punct")
        return std::ispunct(c) != 0;
    if (name == "space")
        return std::isspace(c) != 0;
    if (name == "upper")
        return IsUpper(c) || ((flags & gwCaseFold) && IsLower(c));
    if (name == "xdigit")
        return std::isxdigit(c) != 0;
    known = false;
    return false;
}

class TWildmatch {
public:
    TWildmatch(std::string_view pattern, std::string_view text, uint8_t flags)
        : fPattern(pattern.substr(0, pattern.find('\0'))), fText(text.substr(0, text.find('\0'))),
          fFlags(flags) {}

    std::optional<bool> Run() {
        // A match found is one; no match is known only within the budget.
        if (Match(0, 0) == TWildResult::wrMatch)
            return true;
        return fBeyondBudget ? std::nullopt : std::optional<bool>(false);
    }

private:
    // The byte at a position, 0 past the end (as the C string's terminator).
    unsigned char P(size_t i) const {
        return i < fPattern.size() ? static_cast<unsigned char>(fPattern[i]) : 0;
    }
    unsigned char T(size_t i) const { return i < fText.size() ? static_cast<unsigned char>(fText[i]) : 0; }

    // What the pattern from p says of the text from t depends on nothing
    // else, so each answer is worked out once: many "*" and "**/" in a row
    // would otherwise try every way of sharing the text among them. The
    // budgets bound a pattern that still needs too many answers or asks for
    // them too often, and one that nests too many stars for the stack; its
    // answer is then not known.
    TWildResult MatchOnce(size_t p, size_t t) {
        const size_t key = p * (fText.size() + 1) + t;
        if (++fSteps > kStepBudget) {
            fBeyondBudget = true;
            return TWildResult::wrAbortAll;
        }
        if (const auto known = fAnswers.find(key); known != fAnswers.end())
            return known->second;
        if (fAnswers.size() >= kAnswerBudget || fDepth >= kDepthLimit) {
            fBeyondBudget = true;
            return TWildResult::wrAbortAll;
        }
        ++fDepth;
        const TWildResult result = Match(p, t);
        --fDepth;
        fAnswers.emplace(key, result);
        return result;
    }

    TWildResult Match(size_t p, size_t t) {
        for (; P(p) != 0; ++t, ++p) {
            unsigned char pc = P(p);
            unsigned char tc = T(t);
            if (tc == 0 && pc != '*')
                return TWildResult::wrAbortAll;
            tc = Fold(tc, fFlags);
            pc = Fold(pc, fFlags);
            switch (pc) {
            case '\\':
                // The next character literally; a pattern that ends here matches nothing more.
                pc = Fold(P(++p), fFlags);
                if (tc != pc)
                    return TWildResult::wrNoMatch;
                continue;
            case '?':
                if ((fFlags & gwPathName) && tc == '/')
                    return TWildResult::wrNoMatch;
                continue;
            case '*': {
                TWildResult result;
                if (Star(p, t, result))
                    return result;
                continue; // a single "*" before "/": t now at the next "/"
            }
            case '[':
                if (!Bracket(p, tc))
                    return fBracketResult;
                continue;
            default:
                if (tc != pc)
                    return TWildResult::wrNoMatch;
                continue;
            }
        }
        return T(t) != 0 ? TWildResult::wrNoMatch : TWildResult::wrMatch;
    }

    // The "*" or "**" at p: true with the whole result, or false after
    // moving t to the next "/" (one "*" followed by "/", with gwPathName) and
    // p to the character before that "/" in the pattern.
    bool Star(size_t& p, size_t& t, TWildResult& result) {
        bool matchSlash = false;
        if (P(++p) == '*') {
            const size_t before = p - 2; // the character before "**", if any
            const bool atStart = p < 2;
            while (P(++p) == '*') {
            }
            const bool afterSlash = atStart || P(before) == '/';
            if (afterSlash && (P(p) == 0 || P(p) == '/' || (P(p) == '\\' && P(p + 1) == '/'))) {
                // "**/" may match no folder at all.
                if (P(p) == '/' && MatchOnce(p + 1, t) == TWildResult::wrMatch) {
                    result = TWildResult::wrMatch;
                    return true;
                }
                matchSlash = true;
            } else {
                matchSlash = (fFlags & gwPathName) == 0;
            }
        } else {
            matchSlash = (fFlags & gwPathName) == 0;
        }
        if (P(p) == 0) {
            // A trailing "**" matches everything, a trailing "*" only up to a "/".
            result = !matchSlash && fText.find('/', t) != std::string_view::npos ? TWildResult::wrNoMatch
                                                                                 : TWildResult::wrMatch;
            return true;
        }
        if (!matchSlash && P(p) == '/') {
            const size_t slash = fText.find('/', t);
            if (slash == std::string_view::npos) {
                result = TWildResult::wrNoMatch;
                return true;
            }
            t = slash;
            return false; // the loop takes the "/" of both
        }
        for (unsigned char tc = T(t);; tc = T(++t)) {
            if (tc == 0)
                break;
            // A literal after the star: skip to where the text holds it.
            if (!IsGlobSpecial(P(p))) {
                const unsigned char pc = Fold(P(p), fFlags);
                for (; (tc = T(t)) != 0 && (matchSlash || tc != '/'); ++t)
                    if (Fold(tc, fFlags) == pc)
                        break;
                if (Fold(tc, fFlags) != pc) {
                    result = TWildResult::wrNoMatch;
                    return true;
                }
            }
            const TWildResult matched = MatchOnce(p, t);
            if (matched != TWildResult::wrNoMatch) {
                if (!matchSlash || matched != TWildResult::wrAbortToStarStar) {
                    result = matched;
                    return true;
                }
            } else if (!matchSlash && tc == '/') {
                result = TWildResult::wrAbortToStarStar;
                return true;
            }
        }
        result = TWildResult::wrAbortAll;
        return true;
    }

    // The "[...]" at p against tc: true when it matched (p on its "]"),
    // false with fBracketResult set.
    bool Bracket(size_t& p, unsigned char tc) {
        unsigned char pc = P(++p);
        if (pc == '^')
            pc = '!';
        const bool negated = pc == '!';
        if (negated)
            pc = P(++p);
        unsigned char previous = 0;
        bool matched = false;
        do {
            if (pc == 0)
                return Fail(TWildResult::wrAbortAll);
            if (pc == '\\') {
                pc = P(++p);
                if (pc == 0)
                    return Fail(TWildResult::wrAbortAll);
                if (tc == pc)
                    matched = true;
            } else if (pc == '-' && previous != 0 && P(p + 1) != 0 && P(p + 1) != ']') {
                pc = P(++p);
                if (pc == '\\') {
                    pc = P(++p);
                    if (pc == 0)
                        return Fail(TWildResult::wrAbortAll);
                }
                if (tc <= pc && tc >= previous) {
                    matched = true;
                } else if ((fFlags & gwCaseFold) && IsLower(tc)) {
                    const auto upper = static_cast<unsigned char>(tc - 'a' + 'A');
                    if (upper <= pc && upper >= previous)
                        matched = true;
                }
                pc = 0; // no range may start at a range's end
            } else if (pc == '[' && P(p + 1) == ':') {
                const size_t start = p + 2;
                size_t end = start;
                while (P(end) != 0 && P(end) != ']')
                    ++end;
                if (P(end) == 0)
                    return Fail(TWildResult::wrAbortAll);
                if (end == start || P(end - 1) != ':') {
                    // No ":]": a plain "[" of the set.
                    pc = '[';
                    if (tc == pc)
                        matched = true;
                } else {
                    bool known = false;
                    if (InClass(fPattern.substr(start, end - 1 - start), tc, fFlags, known))
                        matched = true;
                    if (!known)
                        return Fail(TWildResult::wrAbortAll);
                    p = end;
                    pc = 0;
                }
            } else if (tc == pc) {
                matched = true;
            }
            previous = pc;
            pc = P(++p);
        } while (pc != ']');
        if (matched == negated || ((fFlags & gwPathName) && tc == '/'))
            return Fail(TWildResult::wrNoMatch);
        return true;
    }

    bool Fail(TWildResult result) {
        fBracketResult = result;
        return false;
    }

    static constexpr size_t kAnswerBudget = 1 << 20;
    // Each answer may be asked for once per position of the text after it.
    static constexpr size_t kStepBudget = 1 << 22;
    static constexpr size_t kDepthLimit = 1000;

    std::string_view fPattern;
    std::string_view fText;
    uint8_t fFlags;
    std::unordered_map<size_t, TWildResult> fAnswers;
    size_t fDepth = 0;
    size_t fSteps = 0;
    bool fBeyondBudget = false;
    TWildResult fBracketResult = TWildResult::wrNoMatch;
};

} // namespace

std::optional<bool> GitWildmatch(std::string_view pattern, std::string_view text, uint8_t flags) {
    return TWildmatch(pattern, text, flags).Run();
}

} // namespace bh
