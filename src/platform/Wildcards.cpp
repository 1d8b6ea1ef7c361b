#include "platform/Paths.h"

#include "platform/Cp1252.h"
#include "platform/files/FolderListings.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

using namespace listings;

bool sameLetter(char a, char b)
{
    return upperCp1252(static_cast<unsigned char>(a)) == upperCp1252(static_cast<unsigned char>(b));
}

// The match of MatchWildcard, taken column by column from the end of the
// wildcard: after the step for wildcard position j, matches[i] tells whether
// name[i..] matches wildcard[j..]. Every cell costs the same small work,
// so a name costs (name length + 1) x (wildcard length + 1) steps whatever
// the wildcard holds; trying each split of the name for each "*" in turn
// would cost a number of steps that doubles with every further "*?".
bool matchWildcard(std::string_view n, std::string_view w)
{
    const size_t N = n.size();
    // "name.*" and "name." match "name": what is left of the wildcard once
    // the name is used up.
    const auto dotTail = [&](size_t j) { return w.substr(j) == ".*" || w.substr(j) == "."; };
    std::vector<char> matches(N + 1, 0), next(N + 1, 0);
    matches[N] = 1;  // an empty wildcard matches the end of the name
    for (size_t j = w.size(); j-- > 0;) {
        next.swap(matches);  // next: the column of wildcard position j + 1
        const char c = w[j];
        if (c == '*') {
            size_t after = j;
            while (after < w.size() && w[after] == '*')
                ++after;
            // A run of "*" at the end, or before a final ".*", takes the rest.
            const bool rest = after == w.size() || w.substr(after) == ".*";
            // Otherwise it stands for any run: name[i..] matches when some
            // name[k..] with k >= i matches what follows the "*".
            char any = 0;
            for (size_t i = N + 1; i-- > 0;) {
                any = char(any | next[i]);
                matches[i] = char(rest || any);
            }
        } else if (c == '?') {
            // One character, or nothing at the end of the name.
            for (size_t i = 0; i < N; ++i)
                matches[i] = next[i + 1];
            matches[N] = next[N];
        } else {
            for (size_t i = 0; i < N; ++i)
                matches[i] = char(sameLetter(c, n[i]) && next[i + 1]);
            matches[N] = char(dotTail(j));
        }
    }
    return matches[0] != 0;
}

std::vector<std::string> listMatching(const std::string& folder, std::string_view wildcard, QDir::Filters kind)
{
    std::vector<std::string> found;
    const QString dir = q(FindPathNoCase(folder));
    forEachEntry(dir, kind, [&](const char* name) {
        if (name[0] == '.')
            return; // hidden files, and the temporary files of atomic writes
        std::string n = CoreNameOf(name);
        if (MatchWildcard(n, wildcard))
            found.push_back(std::move(n));
    });
    SortAsListed(found);
    return found;
}

} // namespace

void SortAsListed(std::vector<std::string>& Names)
{
    // Ordered as a directory listing of a case-ignoring file system is: by
    // the capitalised bytes, ties by the bytes themselves (each name's
    // capitalised bytes made once, not at every comparison).
    std::vector<std::pair<std::string, std::string>> found;
    found.reserve(Names.size());
    for (std::string& name : Names) {
        std::string upper = toUpperCp1252(name);
        found.emplace_back(std::move(upper), std::move(name));
    }
    std::sort(found.begin(), found.end());
    Names.clear();
    for (auto& [upper, name] : found)
        Names.push_back(std::move(name));
}

bool MatchWildcard(std::string_view name, std::string_view wildcard)
{
    if (wildcard.empty())
        return false;
    return matchWildcard(name, wildcard);
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view wildcard)
{
    return listMatching(folder, wildcard, QDir::Files);
}

std::vector<std::string> ListDirs(const std::string& folder, std::string_view wildcard)
{
    return listMatching(folder, wildcard, QDir::Dirs);
}

} // namespace orvane
