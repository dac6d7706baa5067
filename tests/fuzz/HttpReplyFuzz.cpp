// HTTP replies come from any server on the network: every input, in any pieces, must end as a whole reply or a
// failure without a crash, and never hold more than the reply's cap.
#include "tools/net/HttpExchange.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces the reply arrives in.
    const size_t piece = 1 + data[0] % 64;
    const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    constexpr size_t kCap = 4096;
    HttpReplyReader reader(kCap);
    reader.Start();
    for (size_t at = 0; at < reply.size(); at += piece) {
        reader.Feed(reply.substr(at, piece));
        if (reader.Body().size() > kCap + HttpReplyReader::kHeaderCap)
            std::abort();
        reader.ProgressText();
    }
    if (reader.Close()) {
        const auto lines = SplitReplyLines(reader.Body());
        if (!lines.empty())
            IsNewerVersion(lines[0], "5.00");
        for (const std::string& line : lines)
            ReplyText(line);
    }
    return 0;
}
