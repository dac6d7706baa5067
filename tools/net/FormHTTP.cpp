#include "tools/net/FormHTTP.h"

#include <QLabel>
#include <QTimer>

namespace {

constexpr const char* kNoInformationText = "没有找到可用信息。";
// The link keeps no more than this of unread bytes, so a flood waits in the network rather than in memory.
constexpr int64_t kSocketBuffer = 64 * 1024;

HttpLimits& CurrentLimits()
{
    static HttpLimits limits;
    return limits;
}

} // namespace

void THTTPForm::SetLimits(const HttpLimits& limits)
{
    CurrentLimits() = limits;
}

HttpLimits THTTPForm::Limits()
{
    return CurrentLimits();
}

THTTPForm::THTTPForm(QWidget* owner, const std::string& url, const std::string& proxy)
    : TDog(owner), reader_(CurrentLimits().BodyCap), limits_(CurrentLimits())
{
    setWindowTitle(QStringLiteral("Internet 连接"));
    SetClientSize(304, 72);
    Status = new QLabel(this);
    Status->setGeometry(8, 10, 288, 17);
    Status->setAlignment(Qt::AlignCenter);
    Status->setTextFormat(Qt::PlainText);
    ButtonOk->hide();
    ButtonOk->setEnabled(false);
    ButtonCancel->setGeometry(114, 38, 75, 25);
    ButtonCancel->setDefault(true);
    ButtonCancel->OnClick = [this] { ButtonCancelClick(); };

    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, &QTimer::timeout, this, &THTTPForm::TimedOut);
    totalTimer_ = new QTimer(this);
    totalTimer_->setSingleShot(true);
    connect(totalTimer_, &QTimer::timeout, this, &THTTPForm::TimedOut);

    target_ = MakeHttpTarget(url, proxy);
    request_ = HttpRequestText(target_);
    if (target_.Valid) {
        TcpLink::Events events;
        events.HostFound = [this] { SocketConnecting(); };
        events.Connected = [this] { SocketConnect(); };
        events.ReadyRead = [this] { SocketRead(); };
        events.Disconnected = [this] { SocketDisconnect(); };
        events.Failed = [this](TcpLink::Failure failure) { SocketError(failure); };
        link_ = MakeTcpLink(std::move(events), kSocketBuffer);
    }
    if (link_) {
        SocketLookup();
    } else {
        // Told from the event loop, as a failed look-up would be, so that a modal run or a poll sees it.
        QTimer::singleShot(0, this, [this] { SocketError(TcpLink::Failure::HostNotFound); });
    }
}

THTTPForm::~THTTPForm()
{
    StopSocket();
}

void THTTPForm::StopSocket()
{
    idleTimer_->stop();
    totalTimer_->stop();
    if (link_)
        link_->Abort();
}

void THTTPForm::SocketLookup()
{
    Status->setText(QStringLiteral("正在查找 ") + QString::fromStdString(target_.Host) + QStringLiteral("..."));
    idleTimer_->start(limits_.ConnectMs);
    totalTimer_->start(limits_.TotalMs);
    link_->Connect(target_.Host, target_.Port);
}

void THTTPForm::SocketConnecting()
{
    Status->setText(QStringLiteral("正在连接..."));
}

void THTTPForm::SocketConnect()
{
    if (ended_)
        return;
    Status->setText(QStringLiteral("已连接。"));
    reader_.Start();
    idleTimer_->start(limits_.IdleMs);
    link_->Write(request_.data(), static_cast<int64_t>(request_.size()));
}

void THTTPForm::SocketRead()
{
    DrainSocket();
    if (!ended_ && reader_.Complete())
        EndReply(); // the whole body is here: the server's close adds nothing
}

void THTTPForm::DrainSocket()
{
    if (ended_ || reader_.CurrentState() == HttpReplyReader::Idle || error_)
        return;
    idleTimer_->start(limits_.IdleMs);
    char chunk[16384];
    int64_t got;
    while ((got = link_->Read(chunk, sizeof chunk)) > 0) {
        if (!reader_.Feed(std::string_view(chunk, static_cast<size_t>(got)))) {
            // An answer other than 200, or one past its cap: nothing more of it is wanted.
            error_ = true;
            EndFailedReply();
            return;
        }
    }
    if (reader_.CurrentState() == HttpReplyReader::ReadingBody)
        Status->setText(QStringLiteral("正在读取唱盘信息...") + QString::fromStdString(reader_.ProgressText()));
}

void THTTPForm::SocketDisconnect()
{
    DrainSocket(); // what the socket still holds belongs to the reply
    if (!ended_)
        EndReply();
}

void THTTPForm::EndReply()
{
    Status->setText(QStringLiteral("已断开。"));
    complete_ = !error_ && reader_.Close();
    if (!complete_) {
        error_ = true;
        EndFailedReply();
        return;
    }
    StopSocket();
    Finish(mrOk);
}

void THTTPForm::EndFailedReply()
{
    StopSocket();
    Status->setText(QString::fromUtf8(kNoInformationText));
    // A shown window stays open with the status until the user closes it; a poller must see the end.
    if (InModal())
        ended_ = true;
    else
        Finish(mrCancel);
}

void THTTPForm::SocketError(TcpLink::Failure failure)
{
    if (ended_)
        return;
    if (failure == TcpLink::Failure::RemoteClosed && reader_.CurrentState() != HttpReplyReader::Idle) {
        SocketDisconnect(); // the server's close ends the body
        return;
    }
    connectFailed_ = reader_.CurrentState() == HttpReplyReader::Idle;
    error_ = true;
    StopSocket();
    Finish(mrCancel);
}

void THTTPForm::TimedOut()
{
    SocketError(TcpLink::Failure::TimedOut);
}

void THTTPForm::ButtonCancelClick()
{
    cancel_ = true;
    error_ = true;
    if (!ended_) {
        ended_ = true;
        StopSocket();
    }
}

void THTTPForm::Finish(TModalResult result)
{
    ended_ = true;
    SetModalResult(result);
    if (OnFinished)
        OnFinished();
}

const std::vector<std::string>* THTTPForm::GetReplyLines()
{
    if (error_ || !complete_)
        return nullptr;
    if (!lines_)
        lines_ = std::make_unique<std::vector<std::string>>(SplitReplyLines(reader_.Body()));
    return lines_.get();
}
