/*
 * Checks how one stored text from a recent-projects list is reduced to the project path, covering
 * pipe-separated, quoted and type-prefixed forms.
 */
#include "storage/recent_project_value.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(RecentProjectValueTest, ListValues) {
    struct TCase {
        const char* Value;
        const char* Path;
    };
    // A pipe ends the path unless it comes first, and a doubled quote inside quotes becomes one. A
    // type prefix is dropped only when a quote follows its comma, so TBaseProject,C:\p\App.dproj
    // stays whole. Environment variables are left unexpanded.
    for (const TCase& c : {
             TCase{"C:\\src\\App\\App.sln|{GUID}|False|App", "C:\\src\\App\\App.sln"},
             TCase{"  C:\\src\\App.csproj  ", "C:\\src\\App.csproj"},
             TCase{"|C:\\a.sln", "|C:\\a.sln"},
             TCase{"'C:\\it''s here\\App.dproj'", "C:\\it's here\\App.dproj"},
             TCase{"'C:\\open ended", "C:\\open ended"},
             TCase{"TProjectGroup,'C:\\Delphi\\Jo''s Group\\All.groupproj'",
                   "C:\\Delphi\\Jo's Group\\All.groupproj"},
             TCase{"tbaseproject,'C:\\p\\App.dproj',x", "C:\\p\\App.dproj"},
             TCase{"TBaseProject,C:\\p\\App.dproj", "TBaseProject,C:\\p\\App.dproj"},
             TCase{"TBaseProject,C:\\p\\App.dproj|x", "TBaseProject,C:\\p\\App.dproj"},
             TCase{"%USERPROFILE%\\src\\x.sln", "%USERPROFILE%\\src\\x.sln"},
             TCase{"''", ""},
             TCase{"   ", ""},
         })
        EXPECT_EQ(ParseRecentProjectValue(c.Value), c.Path) << c.Value;
}

} // namespace
} // namespace bh
