/*
 * Runs parseOptions and readCommandLine on argument lists that get a program name in front, then
 * checks the mode, update policy, file names, output targets, WWN and status against rows of
 * expected values. The parse helper builds a char* argv over strings it owns, so every pointer
 * stays valid for the whole call. CommandLineTest also calls parseOptions directly on the same
 * arguments, and expects readCommandLine's status and mode to match that call. The remaining tests
 * cover directory and image-file limits, the -parallel range, and the version and help texts taken
 * from standard output.
 */
#include "app/options.h"
#include "common/run_state.h"
#include "tests/testkit/fixture_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The status parseOptions returns, kept with the two structures it fills, so one return value
// carries everything a test checks.
struct Parsed {
    int status;
    RunOptions options;
    RunPaths paths;
};

// args is taken by value, so the program name and the data() pointers touch only this copy. That
// copy lives until the function returns, which is after parseOptions has used argv.
Parsed parse(std::vector<std::string> args) {
    // argv[0] is the program name, as main would receive it, so the real options start at index 1.
    args.insert(args.begin(), "winmarlo");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    Parsed p;
    p.status = parseOptions(p.options, p.paths, static_cast<int>(argv.size()), argv.data());
    return p;
}

// One row of kCases. Each string field holds the text the parser is expected to leave, and ""
// means it stays empty.
struct OptionCase {
    std::vector<std::string> args;
    int status;
    std::uint32_t mode;
    std::uint32_t policy;
    const char* outputFile;
    const char* debugFile;
    // The row with both -o and -s expects 3, where -o alone gives OUTPUT_TO_FILE and -S alone
    // gives OUTPUT_TO_STDOUT.
    std::uint32_t targets;
    const char* wwn;
};

// Lengths on both sides of the accepted limits: an output name of 252 characters passes and 253 is
// refused. For -c, 209 passes and 210 is refused.
const std::string k252(252, 'o');
const std::string k253(253, 'o');
const std::string k209(209, 'c');
const std::string k210(210, 'c');

// Reading the rows: the order of -u and -f does not matter. -inv with -u or -e gives 22 and clears
// the mode. -h wins over -inv. -o without a name takes a default from the mode (inventory.xml or
// execution.xml), and -g defaults to debug.log. A WWN given with colons or in lower case is stored
// without colons, in upper case.
const OptionCase kCases[] = {
    {{"-inv"}, 0, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-INV", "-S"}, 0, Inventory, UPDATE_POLICY_NONE, "", "", OUTPUT_TO_STDOUT, ""},
    {{"-u"}, 0, Execution, IfNewer, "", "", 0, ""},
    {{"-u", "-f"}, 0, Execution, Always, "", "", 0, ""},
    {{"-f", "-u"}, 0, Execution, Always, "", "", 0, ""},
    {{"-inv", "-u"}, 22, RUN_MODE_NONE, IfNewer, "", "", 0, ""},
    {{"-v", "-inv"}, 22, RUN_MODE_NONE, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-v", "-s"}, 0, Version, UPDATE_POLICY_NONE, "", "", OUTPUT_TO_STDOUT, ""},
    {{"-h", "-inv"}, 0, Help, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-e", "x.grp"}, 0, ImageQuery, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-e", "x.grp", "-u"}, 22, RUN_MODE_NONE, IfNewer, "", "", 0, ""},
    {{"-e"}, 22, RUN_MODE_NONE, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{}, 22, RUN_MODE_NONE, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-o"}, 0, Inventory, UPDATE_POLICY_NONE, "inventory.xml", "", OUTPUT_TO_FILE, ""},
    {{"-u", "-o"}, 0, Execution, IfNewer, "execution.xml", "", OUTPUT_TO_FILE, ""},
    {{"-o", "-s", "-inv"}, 0, Inventory, UPDATE_POLICY_NONE, "inventory.xml", "", 3, ""},
    {{"-inv", "-o", "mine.xml"}, 0, Inventory, UPDATE_POLICY_NONE, "mine.xml", "", OUTPUT_TO_FILE, ""},
    {{"-inv", "-o", k252}, 0, Inventory, UPDATE_POLICY_NONE, k252.c_str(), "", OUTPUT_TO_FILE, ""},
    // A 253-character name is refused and then read as an argument of its own.
    {{"-inv", "-o", k253}, 16, Inventory, UPDATE_POLICY_NONE, "", "", OUTPUT_TO_FILE, ""},
    // An unknown option turns an execution into an inventory, default name included.
    {{"-u", "-o", "-x"}, 16, Inventory, IfNewer, "inventory.xml", "", OUTPUT_TO_FILE, ""},
    {{"-u", "bare"}, 16, Inventory, IfNewer, "", "", 0, ""},
    {{"-inv", "-ee"}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-g"}, 0, Inventory, UPDATE_POLICY_NONE, "", "debug.log", 0, ""},
    {{"-g", "-inv"}, 0, Inventory, UPDATE_POLICY_NONE, "", "debug.log", 0, ""},
    {{"-inv", "-g", "my.log"}, 0, Inventory, UPDATE_POLICY_NONE, "", "my.log", 0, ""},
    {{"-inv", "-wwn", WM_WWPN_PREFIX_COLONS_LOWER ":ab:cd:ef"}, 0, Inventory, UPDATE_POLICY_NONE, "", "", 0, WM_WWPN_PREFIX "ABCDEF"},
    {{"-inv", "-wwn", WM_WWPN_PREFIX_LOWER "abcdef"}, 0, Inventory, UPDATE_POLICY_NONE, "", "", 0, WM_WWPN_PREFIX "ABCDEF"},
    // 15 digits: 22, then the value is read as an argument itself, which gives 16.
    {{"-inv", "-wwn", WM_WWPN_PREFIX "ABCDE"}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-wwn", WM_WWPN_PREFIX_COLONS ":AB:CD:EG"}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-wwn", WM_WWPN_PREFIX_DASHES "-AB-CD-EF"}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-wwn", WM_WWPN_PREFIX "ABCDEF0000000000"}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    // -wwn followed by an option: 22, and the option is still read.
    {{"-wwn", "-u"}, 22, Inventory, IfNewer, "", "", 0, ""},
    {{"-inv", "-wwn"}, 22, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    // An earlier error stands even when a later -wwn value is valid.
    {{"-inv", "-zz", "-wwn", WM_WWPN_PREFIX "ABCDEF"}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, WM_WWPN_PREFIX "ABCDEF"},
    {{"-inv", "-c", k209}, 0, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-c", k210}, 16, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-c"}, 22, Inventory, UPDATE_POLICY_NONE, "", "", 0, ""},
    {{"-inv", "-p", "-s"}, 22, Inventory, UPDATE_POLICY_NONE, "", "", OUTPUT_TO_STDOUT, ""},
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Every field is compared in every row, so a row also fixes the fields it does not mention at
// their defaults.
TEST_P(OptionsTest, ParsesArgumentsIntoOptions) {
    const OptionCase& c = GetParam();
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.options.mode, c.mode);
    EXPECT_EQ(p.options.updatePolicy, c.policy);
    // str() gives a std::string, so EXPECT_EQ compares contents with the row's C string, not
    // pointers.
    EXPECT_EQ(p.options.outputFile.str(), c.outputFile);
    EXPECT_EQ(p.options.debugFile.str(), c.debugFile);
    EXPECT_EQ(p.options.outputTargets, c.targets);
    EXPECT_EQ(p.options.wwn.str(), c.wwn);
}

INSTANTIATE_TEST_SUITE_P(Arguments, OptionsTest, ::testing::ValuesIn(kCases));

// overlongArgument is an index into argv with the program name counted as 0. In the 255-character
// row, k254 sits at 2 and k255 at 3, so the expected value is 3, the first of 255 characters or
// more. joined is the arguments after the program name, separated by single spaces.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    bool helpAsked;
    bool documentOnStandardOutput;
    int overlongArgument;
    std::string joined;
};

const std::string k254(254, 'a');
const std::string k255(255, 'b');

// -h counts as a help request even as the value of -e, but -s given as -e's value does not set
// standard output. -hx is not a help request.
const CommandLineCase kCommandLines[] = {
    {"no argument asks for help", {}, true, false, 0, ""},
    {"-H anywhere asks for help", {"-inv", "-H"}, true, false, 0, "-inv -H"},
    {"-h taken as the image file still asks for help", {"-e", "-h"}, true, false, 0, "-e -h"},
    {"a longer argument beginning with -h does not", {"-inv", "-hx"}, false, false, 0, "-inv -hx"},
    {"-s in any case", {"-inv", "-S"}, false, true, 0, "-inv -S"},
    {"-s taken as the image file is no option", {"-e", "-s"}, false, false, 0, "-e -s"},
    {"the first argument of 255 characters", {"-inv", k254, k255, k255 + "c"}, false, false, 3,
     "-inv " + k254 + " " + k255 + " " + k255 + "c"},
    {"legacy switches stay in the joined text", {"-inv", "-c", "D:/conf", "/nokova"}, false, false, 0,
     "-inv -c D:/conf /nokova"},
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// One reading of the command line gives every start-up question its answer, and the
// parser's own.
TEST_P(CommandLineTest, ReadsTheCommandLineOnce) {
    const CommandLineCase& c = GetParam();
    // A copy, so the program name can be put in front. line.arguments is then expected to keep
    // argv[0] too.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "winmarlo");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    const CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.arguments, args);
    EXPECT_EQ(line.helpAsked, c.helpAsked);
    EXPECT_EQ(line.documentOnStandardOutput, c.documentOnStandardOutput);
    EXPECT_EQ(line.overlongArgument, c.overlongArgument);
    EXPECT_EQ(line.joined, c.joined);
    // parse adds the program name itself, so it gets the arguments without it.
    const Parsed p = parse(c.args);
    EXPECT_EQ(line.parseStatus, p.status);
    EXPECT_EQ(line.options.mode, p.options.mode);
    // A problem text is expected exactly when the status is nonzero. On failure it is streamed
    // into the message.
    EXPECT_EQ(line.argumentProblem.empty(), p.status == 0) << line.argumentProblem;
}

// The descriptive names contain spaces, which gtest does not accept in parameter names, so
// instances are named case0, case1 and so on by index.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Options, DirectoriesAndImageFile) {
    const std::string longestImage(253, 'i');
    // The quotes around the payload directory are not stripped: the path is stored exactly as
    // given.
    Parsed p = parse({"-c", "conf", "-p", "\"pay load\"", "-e", longestImage});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.paths.configDir.str(), "conf");
    EXPECT_EQ(p.paths.payloadDir.str(), "\"pay load\"");
    EXPECT_EQ(p.options.imageFile.str(), longestImage);
    // One character more is refused, never cut to another name; the name is still
    // consumed, so nothing else is said about it.
    p = parse({"-e", longestImage + "i"});
    // A 254-character image name gives 21, not the 16 or 22 of other failures.
    EXPECT_EQ(p.status, 21);
    EXPECT_EQ(p.options.imageFile.str(), "");
}

// -parallel takes 1 to 32 cards; anything else is an invalid argument (22), its value
// consumed all the same. Without it a run is serial.
TEST(Options, ParallelCards) {
    // parallel defaults to 1. A refused value, or one that is not a number, leaves it at 1.
    const struct {
        std::vector<std::string> args;
        int status;
        std::uint32_t parallel;
    } cases[] = {
        {{"-u"}, 0, 1},
        {{"-u", "-parallel", "4"}, 0, 4},
        {{"-PARALLEL", "32", "-u"}, 0, 32},
        {{"-u", "-parallel", "1"}, 0, 1},
        {{"-u", "-parallel", "0"}, 22, 1},
        {{"-u", "-parallel", "33"}, 22, 1},
        {{"-u", "-parallel", "99999999999"}, 22, 1},
        {{"-u", "-parallel", "4x"}, 22, 1},
        {{"-u", "-parallel", "four"}, 22, 1},
        {{"-u", "-parallel"}, 22, 1},
        {{"-parallel", "-u"}, 22, 1},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, c.status) << c.args.back();
        EXPECT_EQ(p.options.parallel, c.parallel) << c.args.back();
    }
}

TEST(Options, VersionAndHelpTexts) {
    ::testing::internal::CaptureStdout();
    displayVersion();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "11.2.216.9\n");
    ::testing::internal::CaptureStdout();
    displayHelp();
    const std::string help = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 can only match at the start, so this checks that the help text begins
    // with the -c line.
    EXPECT_EQ(help.rfind("  -c <directory_path> - Specify the configuration directory.\n", 0), 0u);
    EXPECT_NE(help.find("  -wwn <wwn_address>  - Unique WWPN address of HBA to specify.\n\n"),
              std::string::npos);
}

} // namespace
