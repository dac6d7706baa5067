// The HTTP/1.0 GET exchange of the update query and the CD database lookup, without a socket: where a URL (and an
// optional proxy "host:port") sends the request, the request's bytes, and the reader of the reply that the status
// window feeds with what arrives. The reply is taken only when it is whole: a 200 status line, a complete header and,
// when the header gives a length, that many body bytes; a reply that grows past its cap is refused, so garbage from
// the network never holds unbounded memory.
//
// Plain data and functions; any thread, one reader per exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a request goes. Host and Port are what the socket connects to (the proxy when there is one); HostLine is
// the authority text of the URL ("host" or "host:port"), sent in the Host line of a direct request.
struct HttpTarget {
    std::string Host;
    uint16_t Port = 80;
    std::string HostLine;
    std::string Path; // a direct request's path ("" when the URL has none), or the whole URL through a proxy
    bool ViaProxy = false;
    bool Valid = false; // false: no host, a port that is not a number from 1 to 65535, or a scheme other than http
};

// The target of a URL ("http://" optional, compared without case; a port may follow the host) reached directly when
// proxy is empty, else through the proxy ("http://" optional; ":port", 80 when absent).
HttpTarget MakeHttpTarget(const std::string& url, const std::string& proxy);

// "GET <path> HTTP/1.0", the Host line only for a direct request, and an empty line; every line ends in CR LF.
std::string HttpRequestText(const HttpTarget& target);

class HttpReplyReader {
public:
    // The reply states of the status window: 0 idle, 1 waiting for the status line, 2 reading the header, 3 reading
    // the body.
    enum State : int { Idle = 0, ReadingStatus = 1, ReadingHeader = 2, ReadingBody = 3 };

    static constexpr size_t kDefaultBodyCap = size_t{1} << 20;
    static constexpr size_t kHeaderCap = 64 * 1024;

    explicit HttpReplyReader(size_t bodyCap = kDefaultBodyCap) : bodyCap_(bodyCap) {}

    // The request went out: the status line is awaited.
    void Start();
    // Takes what arrived. False once the reply has failed (a status other than 200, a header or body past its cap, a
    // length that is not a number); what arrives after a failure is ignored.
    bool Feed(std::string_view bytes);
    // The server closed the connection. True when the reply is whole; otherwise the reply fails.
    bool Close();

    State CurrentState() const { return state_; }
    bool Failed() const { return failed_; }
    // The header gave a length and the body has reached it: the reply is whole before the server closes.
    bool Complete() const { return !failed_ && state_ == ReadingBody && hasLength_ && buffer_.size() >= length_; }
    // The header's Content-Length, 0 when it had none.
    uint64_t ContentLength() const { return hasLength_ ? length_ : 0; }
    // The body received so far (the header removed once it is read).
    const std::string& Body() const { return buffer_; }
    // The progress while reading the body: the received share "%d%%" with a length, else the received byte count.
    std::string ProgressText() const;

private:
    void ReadStatusLine();
    void ReadHeader();
    void ReadBody();
    bool Fail();

    std::string buffer_;
    State state_ = Idle;
    bool failed_ = false;
    bool hasLength_ = false;
    uint64_t length_ = 0;
    size_t bodyCap_;
};

// The body as lines: split at LF, a CR before it dropped; a last line without LF counts, an empty rest does not.
std::vector<std::string> SplitReplyLines(const std::string& body);

// A version text "major.minor" (blanks and a CR around it ignored) as numbers; false when it is not one.
bool ParseVersionText(std::string_view text, unsigned& major, unsigned& minor);
// Whether the offered version is newer than the program's. Versions compare as numbers: "10.00" is newer than
// "9.87". An offered text that is no version is never newer.
bool IsNewerVersion(std::string_view offered, std::string_view program);

// A text of a reply as the program holds it: well-formed UTF-8 stays, anything else is read as Latin-1 (with the
// printable characters Windows-1252 puts in its control range); control characters become blanks.
std::string ReplyText(const std::string& raw);
