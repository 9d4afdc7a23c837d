#pragma once

// Names parameterised test cases after the `name` member of their case.

#include <gtest/gtest.h>
#include <string>

namespace quillaro::test {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace quillaro::test
