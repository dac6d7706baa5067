// Page controls whose page changes ask first. Main thread only.
#pragma once

#include <functional>

class QTabWidget;
class QWidget;

// Every change of the page control's page, by a click on a tab, a key or a call, first asks mayLeave about the page
// being left. That page is shown again while it is asked, so that the messages of its fields appear over them; false
// keeps it, true lets the wanted page follow. The guard lives as long as the page control.
void GuardPageChanges(QTabWidget* pages, std::function<bool(QWidget* leaving)> mayLeave);
