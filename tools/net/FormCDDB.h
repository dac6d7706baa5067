// The CD database lookup of the CD reader dialog: the query for the loaded disc (or the id the user types), the
// choice among several matches, the read of the chosen entry, which is applied to the titles and kept in the title
// cache, and the two small dialogs it asks with. What the dialog holds for it is a DiscLookup (DiscDatabase.h).
//
// Main thread only: each request runs in a modal status window.
#pragma once

#include "components/Dog.h"

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
struct DiscLookup;

// "选择 CD": several discs matched; the user picks one of List.
class TCDSelectForm : public TDog {
    Q_OBJECT
public:
    explicit TCDSelectForm(QWidget* owner = nullptr);

    QListWidget* List = nullptr;
    // Adds a line; the list scrolls sideways when the line is wider than it.
    void AddEntry(const std::string& text);
};

// "CD ID": the disc id and category typed by hand in place of a query.
class TCDIDForm : public TDog {
    Q_OBJECT
public:
    explicit TCDIDForm(QWidget* owner = nullptr);

    QLineEdit* ID = nullptr;       // at most 8 characters
    QComboBox* Category = nullptr; // free text of at most 15 characters, "rock" at first
};

// Points the title cache at the user's own data folder (written) and the data folder shared by all users (read only;
// none when that would be the temporary folder).
void SetTitleCacheFolders(DiscLookup& lookup);
// Asks the database (or, with PromptID, the user) for the disc and applies the chosen entry. Failures are told in a
// message box; a cancelled step ends quietly; the titles stay as they were in every failure.
void QueryDisc(QWidget* owner, DiscLookup& lookup);
// Picks one entry of a query's reply lines, reads it, applies it and writes the title cache.
void ReadDiscEntry(QWidget* owner, DiscLookup& lookup, const std::vector<std::string>& lines);
// Runs one request in the status window captioned caption; the reply lines when the database answered with a usable
// status, else none (after the message the failure calls for).
std::optional<std::vector<std::string>> FetchDatabaseReply(QWidget* owner, const std::string& caption,
                                                           const std::string& url, const std::string& proxy);
