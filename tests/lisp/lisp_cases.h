#pragma once
// Table rows for LISP runs: a source, the status it ends with, and the printed value (Ok) or the message.

#include <gtest/gtest.h>

#include <string>

#include "lisp/lisp_evaluator.h"

namespace ov::testing {

struct LispCase {
    const char* source;
    LispEvalStatus status;
    std::string expected;  // printed value for Ok, the message otherwise
};

inline void PrintTo(const LispCase& c, std::ostream* os) { *os << c.source; }

// Runs the source on the evaluator and compares the outcome with the row.
inline void expectRun(LispEvaluator& evaluator, const LispCase& c, const LispEvalOptions& options = {}) {
    SCOPED_TRACE(c.source);
    const LispEvalResult r = evaluator.evaluate(c.source, options);
    EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(c.status)) << r.message;
    if (c.status == LispEvalStatus::Ok) {
        EXPECT_EQ(LispEvaluator::print(r.value), c.expected);
        EXPECT_EQ(r.message, "");
    } else {
        EXPECT_EQ(r.message, c.expected);
        EXPECT_TRUE(r.value.isNil());
    }
    EXPECT_EQ(r.hostCall.has_value(), c.status == LispEvalStatus::WaitingForHost);
}

inline void expectRuns(std::initializer_list<LispCase> cases, const LispEvalOptions& options = {}) {
    for (const LispCase& c : cases) {
        LispEvaluator evaluator;
        expectRun(evaluator, c, options);
    }
}

}  // namespace ov::testing
