#include "shell/caller_view.h"

namespace plenovar::shell {

// The shell hands a command its window only while that window holds the
// caller alone, so the list is known without asking the window (which
// would be a trip to the UI thread and back on every call of a task).
std::vector<std::shared_ptr<Webview>> CallerWindow::webviews() const { return {caller_}; }

}  // namespace plenovar::shell
