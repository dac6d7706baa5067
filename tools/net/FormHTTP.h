// The status window of one HTTP/1.0 GET request ("Internet 连接"): it sends the request over a TCP link, shows
// how far the exchange has come and keeps the reply. Shown modally, the user watches and may cancel (the CD
// database lookup, the manual update check); created and never shown, the caller learns the end through
// OnFinished or ModalResult (the periodic update check).
//
// ModalResult is the outcome: OK once the reply is whole (a 200 status, a complete header and, when the header
// gives a length, the whole body), Cancel after a socket error, a time-out or the Cancel button. A reply that fails
// (another status, a connection closed too early, a reply past its cap) leaves a shown window open with the
// no-information status until the user closes it; an unshown one ends with Cancel. Nothing is raised.
//
// Main thread only: the link's events arrive in the event loop. Without the network module the exchange fails as
// a look-up that found no server does.
#pragma once

#include "components/Dog.h"
#include "tools/net/HttpExchange.h"
#include "tools/net/TcpLink.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTimer;

// The bounds of one exchange: no answer to the connection, no byte for IdleMs, or the whole exchange taking longer
// than TotalMs ends it as a socket error does; a body past BodyCap fails the reply.
struct HttpLimits {
    int ConnectMs = 15000;
    int IdleMs = 20000;
    int TotalMs = 120000;
    size_t BodyCap = HttpReplyReader::kDefaultBodyCap;
};

class THTTPForm : public TDog {
    Q_OBJECT
public:
    // Prepares the request for the URL (through the proxy "host:port" when it is not empty) and starts it at once:
    // the look-up and the connection go on in the event loop.
    THTTPForm(QWidget* owner, const std::string& url, const std::string& proxy);
    ~THTTPForm() override;

    // The limits of the exchanges started from now on (tests shorten them).
    static void SetLimits(const HttpLimits& limits);
    static HttpLimits Limits();

    QLabel* Status = nullptr;

    // The body as lines, made once; null unless the reply was whole.
    const std::vector<std::string>* GetReplyLines();
    int ReplyState() const { return reader_.CurrentState(); }
    bool ErrorFlag() const { return error_; }
    bool Cancelled() const { return cancel_; }
    // No server answered: the address could not be looked up or connected to (or is not one this client speaks).
    bool ConnectFailed() const { return connectFailed_; }
    const HttpTarget& Target() const { return target_; }

    // Called once when the exchange has ended with ModalResult set, shown or not.
    std::function<void()> OnFinished;

    // The events of the exchange, in the order they come.
    void SocketLookup();
    void SocketConnecting();
    void SocketConnect();
    void SocketRead();
    void SocketDisconnect();
    void SocketError(TcpLink::Failure failure);
    void ButtonCancelClick();

private:
    void TimedOut();
    void DrainSocket();
    void EndReply();
    void EndFailedReply();
    void Finish(TModalResult result);
    void StopSocket();

    std::unique_ptr<TcpLink> link_; // none when the target is not valid or the network module cannot be loaded
    HttpTarget target_;
    std::string request_;
    HttpReplyReader reader_;
    HttpLimits limits_;
    QTimer* idleTimer_ = nullptr;
    QTimer* totalTimer_ = nullptr;
    std::unique_ptr<std::vector<std::string>> lines_;
    bool error_ = false;
    bool cancel_ = false;
    bool connectFailed_ = false;
    bool complete_ = false;
    bool ended_ = false;
};
