// CD database replies and title cache files come from the network and from files anyone may have written: every
// input must be read, chosen from and applied without a crash, and what is applied must be UTF-8 without control
// characters.
#include "engine/TextEncoding.h"
#include "tools/net/DiscDatabase.h"
#include "tools/net/HttpExchange.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(const std::string& text)
{
    if (!IsUtf8(text))
        std::abort();
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto lines = SplitReplyLines(std::string(reinterpret_cast<const char*>(data), size));
    bool information = false;
    IsUsableDatabaseReply(lines);
    DatabaseFailureText(lines, information);
    for (const std::string& entry : ListedEntries(lines)) {
        std::string category, id;
        SplitEntry(entry, category, id);
        DatabaseReadRequest(category, id, "5.00");
        Check(EntryCaption(entry));
    }
    std::string category, id;
    SplitEntry(ExactEntry(lines), category, id);
    DatabaseReadRequest(category, id, "5.00");

    DiscLookup lookup;
    lookup.Toc.Tracks.resize(99);
    ApplyDiscTitles(lookup, lines);
    Check(lookup.Titles.Album);
    Check(lookup.Titles.Year);
    Check(lookup.Titles.Genre);
    for (const std::string& title : lookup.Titles.Tracks)
        Check(title);
    for (const std::string& line : MakeDiscTitleLines(lookup))
        Check(line);
    return 0;
}
