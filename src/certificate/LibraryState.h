#pragma once

// Library states as the certificate stores them. A number the tool does not know is kept as read, so that saving
// the certificate writes it back unchanged.
enum class LibraryState : int { Unknown = -1, InProgress = 0, Published = 1, Created = 2 };
