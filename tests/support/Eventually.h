#pragma once

// Waiting on the Qt event loop in GoogleTest tests. QTest's QTRY_, QVERIFY and QCOMPARE
// macros report to QTest, which a GoogleTest run never hears from: a wait that timed out
// only returned from the test body, and the test passed. These report to GoogleTest.
//
//   EXPECT_EVENTUALLY(cond, timeoutMs)              ASSERT_EVENTUALLY(cond, timeoutMs)
//   EXPECT_EVENTUALLY_EQ(actual, expected, timeoutMs)   ASSERT_EVENTUALLY_EQ(...)
//
// Each runs the event loop until the condition holds or the time is up; a failure names
// the expression, and for _EQ the value last seen. Further context may be streamed in.

#include <gtest/gtest.h>

#include <QString>
#include <QtCore/qtestsupport_core.h>

#include <string>

namespace pellucast::test {

template <typename T> std::string shownValue(const T& value) {
    return ::testing::PrintToString(value);
}
inline std::string shownValue(const QString& value) {
    return '"' + value.toStdString() + '"';
}

} // namespace pellucast::test

#define PELLUCAST_EVENTUALLY_(cond, timeoutMs, fail)                                                         \
    switch (0)                                                                                               \
    case 0:                                                                                                  \
    default:                                                                                                 \
        if (::QTest::qWaitFor([&] { return static_cast<bool>(cond); }, (timeoutMs))) {                       \
        } else                                                                                               \
            fail() << "still false after " << (timeoutMs) << " ms: " #cond " "

#define PELLUCAST_EVENTUALLY_EQ_(actual, expected, timeoutMs, fail)                                          \
    switch (0)                                                                                               \
    case 0:                                                                                                  \
    default:                                                                                                 \
        if (::QTest::qWaitFor([&] { return static_cast<bool>((actual) == (expected)); }, (timeoutMs))) {     \
        } else                                                                                               \
            fail() << "still unequal after " << (timeoutMs) << " ms: " #actual " == " #expected              \
                   << "\n  last seen: " << ::pellucast::test::shownValue(actual)                             \
                   << "\n   expected: " << ::pellucast::test::shownValue(expected) << "\n"

#define EXPECT_EVENTUALLY(cond, timeoutMs) PELLUCAST_EVENTUALLY_(cond, timeoutMs, ADD_FAILURE)
#define ASSERT_EVENTUALLY(cond, timeoutMs) PELLUCAST_EVENTUALLY_(cond, timeoutMs, GTEST_FAIL)
#define EXPECT_EVENTUALLY_EQ(actual, expected, timeoutMs)                                                    \
    PELLUCAST_EVENTUALLY_EQ_(actual, expected, timeoutMs, ADD_FAILURE)
#define ASSERT_EVENTUALLY_EQ(actual, expected, timeoutMs)                                                    \
    PELLUCAST_EVENTUALLY_EQ_(actual, expected, timeoutMs, GTEST_FAIL)
