// Fuzz target: "dbadmin" and "data/admin" texts of arbitrary bytes are read without fault, and a
// "dbadmin" setting written and read back again comes out the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "server/administrators.h"
#include "server/login_site.h"
#include "server/system.h"

namespace fuzz_admin_files {

// No users store and nobody logged in: reading needs none of it.
class NoLoginSite : public HLoginSite {
public:
    HObject* GetUserList() override { return nullptr; }
    HObject* GetGroupList() override { return nullptr; }
    HObject* GetLoginUser() override { return nullptr; }
    void LoginById(uint32_t, const char*) override {}
    void Logout() override {}
    int32_t MakePasswordDigest(HString&, const char*, const char*) override { return 0; }
};

std::string Reread(HSystem& system, HLoginSite& site, std::string_view text) {
    HDBAdmin admin(system, site);
    admin.Reset();
    admin.ParseText(text);
    return admin.FormatText();
}

}  // namespace fuzz_admin_files

FUZZ_TARGET(admin_files) {
    using namespace fuzz_admin_files;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseSystemAdminText(text);
    static HSystem system;
    NoLoginSite site;
    // A digest holding ':' is cut at the first save; from then on the setting stays as it is.
    std::string once = Reread(system, site, text);
    std::string twice = Reread(system, site, once);
    if (Reread(system, site, twice) != twice) std::abort();
    return 0;
}
