// The first copy's end of the single-instance hand-over: a local socket in the user's runtime folder that takes
// one message per connection, hands its text to the receiver and answers the receiver's result as one byte.
// Messages that are too long, too slow, malformed or from another user are dropped without an answer. The socket is
// the system's own, watched in the event loop, as the sender's end (HandOver.cpp) is the system's own: the program
// links no network library for it.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

class HandOverServer : public QObject {
    Q_OBJECT
public:
    // receiver gets the text (the message's bytes after the length, whatever they hold) and answers the result
    // sent back (1 accepted).
    explicit HandOverServer(std::function<int(const std::string& text)> receiver, QObject* parent = nullptr);
    ~HandOverServer() override;

    // Listens at path (user-only), replacing a socket file left by a copy that ended without removing it; the
    // caller holds the instance lock, so no live copy listens there.
    bool Listen(const QString& path);
    void Close();

    // How long a sender has to deliver its message (kHandOverReceiveMs unless set).
    void SetReceiveTimeout(int ms) { receiveMs_ = ms; }

    // Messages taken and dropped so far.
    int Accepted() const { return accepted_; }
    int Dropped() const { return dropped_; }

private:
    struct Connection;

    void Accept();
    void Read(Connection* connection);
    // Closes the connection without an answer.
    void Drop(Connection* connection);
    // Takes the connection out of the served ones, for it to be answered or closed.
    std::unique_ptr<Connection> Release(Connection* connection);

    std::function<int(const std::string&)> receiver_;
    int listening_ = -1;
    std::string path_;
    QSocketNotifier* incoming_ = nullptr; // a child, deleted later: it may be the one whose signal is handled
    std::vector<std::unique_ptr<Connection>> connections_;
    int receiveMs_;
    int accepted_ = 0;
    int dropped_ = 0;
};
