/*
 * Holds the argument parser, and the texts shown for its outcomes, to exact expected results. A
 * table pairs argument lists, given without the program name, with the request and culprit that
 * parsing must yield, and one parameterized test runs over its rows. Separate tests cover the step
 * before parsing, which drops the program name from the argument vector, and the version and usage
 * texts that follow it.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using cli::Request;

struct ArgumentsCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    std::vector<const char*> arguments;
    Request request;
    // Empty where nothing is refused, but also where the refused operand is itself empty, so only
    // the request tells the two apart.
    std::string culprit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type.
void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ParseArgumentsTest, FollowsTheGnuConventions) {
    const ArgumentsCase& c = GetParam();
    const cli::ParsedArguments parsed = cli::parseArguments(c.arguments);
    EXPECT_EQ(parsed.request, c.request);
    EXPECT_EQ(std::string(parsed.culprit), c.culprit);
}

// Options are looked for past operands, so "extra --help" asks for help, but only up to "--":
// behind it "--help" is an operand and is refused. Among several options the first decides, even
// where it is a bad one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgumentsTest,
    testing::Values(
        ArgumentsCase{"None", {}, Request::run, ""},
        ArgumentsCase{"Help", {"--help"}, Request::help, ""},
        ArgumentsCase{"Version", {"--version"}, Request::version, ""},
        ArgumentsCase{"ShortenedLongOptions", {"--h"}, Request::help, ""},
        ArgumentsCase{"ShortenedVersion", {"--vers"}, Request::version, ""},
        ArgumentsCase{"FirstOptionDecides", {"--version", "--help"}, Request::version, ""},
        ArgumentsCase{"OptionsBeforeOperands", {"extra", "--help"}, Request::help, ""},
        ArgumentsCase{"ShortOption", {"-x"}, Request::unrecognizedOption, "-x"},
        ArgumentsCase{"ShortHelpIsNotAnOption", {"-h"}, Request::unrecognizedOption, "-h"},
        ArgumentsCase{"LongerThanTheName", {"--helpful"}, Request::unrecognizedOption, "--helpful"},
        ArgumentsCase{"WithAValue", {"--help=yes"}, Request::unrecognizedOption, "--help=yes"},
        ArgumentsCase{
            "BadOptionBeforeHelp", {"--frob", "--help"}, Request::unrecognizedOption, "--frob"},
        ArgumentsCase{"Operand", {"extra"}, Request::unexpectedArgument, "extra"},
        ArgumentsCase{"FirstOperandNamed", {"one", "two"}, Request::unexpectedArgument, "one"},
        ArgumentsCase{"LoneDashIsAnOperand", {"-"}, Request::unexpectedArgument, "-"},
        ArgumentsCase{"EmptyOperand", {""}, Request::unexpectedArgument, ""},
        ArgumentsCase{"DoubleDashAlone", {"--"}, Request::run, ""},
        ArgumentsCase{
            "DoubleDashEndsOptions", {"--", "--help"}, Request::unexpectedArgument, "--help"}),
    [](const auto& named) { return named.param.name; });

TEST(ArgumentsOf, SkipsTheProgramNameAndSurvivesAnEmptyVector) {
    const char* const argv[] = {"quadra", "--help", nullptr};
    EXPECT_EQ(cli::argumentsOf(2, argv).size(), 1U);
    EXPECT_TRUE(cli::argumentsOf(0, argv).empty());
    // With a count of 0 there is no program name to skip, and the vector itself may be null.
    EXPECT_TRUE(cli::argumentsOf(0, nullptr).empty());
}

// The version line first, unchanged for the scripts that read it, then the copyright and the
// licence, as LICENSE gives them.
TEST(VersionText, IsTheVersionLineThenTheCopyrightAndTheLicence) {
    const std::string copyrightAndLicence =
        "Copyright (c) 2026 The quadra authors.\n"
        "License: MIT <https://opensource.org/licenses/MIT>.\n";
    // The version comes from the constant, so a new version needs no change here, while new
    // licence wording does.
    EXPECT_EQ(cli::versionText("quadra"),
              "quadra " + std::string(cli::kVersion) + "\n" + copyrightAndLicence);
}

TEST(UsageError, NamesTheArgumentAndWhereToLearnMore) {
    EXPECT_EQ(cli::usageError("quadra", {Request::unrecognizedOption, "-x"}),
              "unrecognized option '-x'\nTry 'quadra --help' for more information.");
    // A second program name shows that the hint uses the name passed in.
    EXPECT_EQ(cli::usageError("loner", {Request::unexpectedArgument, "extra"}),
              "unexpected argument 'extra'\nTry 'loner --help' for more information.");
}

}  // namespace
