#pragma once

// Every English text the interface shows, i.e. every key of the translation files.
// Code that shows a text passes exactly one of these strings to `Loc::lookup`; a test
// checks that each translation file has every key with the same "%@" count, and that
// every literal passed to `Loc::lookup` in the application sources is listed here.

#include <QStringList>

namespace pellucast {

const QStringList& locCatalogue();

} // namespace pellucast
