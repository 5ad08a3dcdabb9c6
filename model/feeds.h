// A library's feeds ("Feeds" of its content root): the definitions of the RSS documents that
// feed readers fetch without logging in, each opened by the unguessable key in its address;
// creating, changing, copying and deleting them, their address, and the tests of which fields
// may serve an item's title, link, date and description.
#pragma once

#include <cstdint>

#include "objstore/class_registry.h"
#include "objstore/stored_list.h"
#include "objstore/target.h"
#include "tktools/cfxstring.h"
#include "tktools/value.h"

class HProperties;
class HDBFeeds;

// One feed. Stored: "Name", "Type" ("record" or "url"), "HomepageURL", "Desc", "QID",
// "MaxViewItem" (5 to 100), "ItemTitleFID", "ItemURLFID", "ItemMTimeFID", "ItemDescFID",
// "ItemDescLimit", "Key" and the rights "Access".
class HDBFeed : public HTarget {
public:
    static constexpr const char* kClassTag = "DBFeed";
    explicit HDBFeed(HDatabase* store) : HTarget(store) {}
    const char* GetClassTag() override { return kClassTag; }

    // Gives the feed its key unless it has one: 33 characters of digits and lower-case letters
    // from the operating system's random source, then the feed's id in decimal.
    void MakeKey();
    // 1 when "Access" denies the user any of the full rights; else 0.
    int32_t IsDenied();
    // Copies the settings (not the name, not the key) and the rights onto target; target's name
    // becomes this one's made unique in list.
    void CopyTo(HDBFeeds& list, HDBFeed& target);

protected:
    ~HDBFeed() override = default;
};

class HDBFeeds : public HContainerList {
public:
    static constexpr const char* kClassTag = "DBFeeds";
    explicit HDBFeeds(HDatabase* store) : HContainerList(store) {}
    const char* GetClassTag() override { return kClassTag; }
    // The member when the list holds that id and it is a feed; else null.
    HDBFeed* GetFeed(int32_t id);
    // A new feed appended to the list, with its key. kObjectNotCreated when it cannot be made.
    HDBFeed* NewFeed();

protected:
    ~HDBFeeds() override = default;
};

struct HDBFeedRegistrars {
    HObjectRegister<HDBFeed> feed;
    HObjectRegister<HDBFeeds> feeds;
};

inline constexpr int32_t kFeedKeyLength = 33;
inline constexpr int32_t kFeedMinItems = 5;
inline constexpr int32_t kFeedMaxItems = 100;

// "Feeds" when it is a "DBFeeds"; else null. The OrCreate forms make it when missing.
HDBFeeds* GetFeeds(HObject* inner);
HDBFeeds* GetOrCreateFeeds(HObject* inner);
HDBFeeds* GetFeedsOfDatabase(int32_t library);
HDBFeeds* GetOrCreateFeedsOfDatabase(int32_t library);

// The feed form as the page read it: each member is the setting of the same name, a text or
// number being 0 or empty when the form left it out. A field setting is a field id (a number)
// or a record-info letter (a text); empty removes the setting.
struct HDBFeedSettings {
    HString name{};
    HString type{};
    HString homepageURL{};
    HString desc{};
    int32_t qid = 0;
    HValue itemTitleFID{};
    HValue itemURLFID{};
    HValue itemMTimeFID{};
    HValue itemDescFID{};
    int32_t itemDescLimit = 0;
    int32_t maxViewItem = 0;
};

// A new feed from the settings; its id. The name is trimmed (kNameEmpty) and unique among the
// feeds (kFeedNameTaken); the home page's scheme must be allowed (kUrlSchemeNotAllowed); the
// four field settings are stored as given (an empty one is removed); "MaxViewItem" held within
// 5 to 100; then EnsureFeedDateFieldIndexed with "ItemMTimeFID".
int32_t CreateFeed(int32_t library, const HDBFeedSettings& settings);
// The same settings on an existing feed (kObjectMissing when missing); its key stays.
void UpdateFeed(int32_t library, int32_t id, const HDBFeedSettings& settings);
// A new feed with the settings and rights of the given one, a new key and a unique name; its
// id. kObjectMissing when missing.
int32_t CopyFeed(int32_t library, int32_t id);
// Removes (deletes) the feed; an id not in the list removes nothing. kObjectMissing when the
// library has no "Feeds".
void DeleteFeed(int32_t library, int32_t id);
// The library's name, made unique ("%s - %d") when a feed already has it.
void GetInitialFeedName(int32_t library, HString& out);
// The feed's address for readers; out is left unchanged when the feed is missing or the
// program's address cannot be formed.
void BuildFeedURL(int32_t library, int32_t id, HString& out);
// 1 when text equals the feed's "Key" byte for byte (compared in constant time); 0 otherwise,
// when missing or when the feed has no key.
int32_t FeedKeyMatches(int32_t library, int32_t id, const char* text);
// The feed's "Access" (made when missing) from the named values; nothing when missing.
void SetFeedAccess(int32_t library, int32_t id, HProperties& values);

// Whether the field may give an item's description (every type but Boolean and Relation),
// title (String, Number, Radio, Select, User, Date, Time, DateTime, Calc, Numbering, TimeSpan,
// TimeCalc) or link (URL, Image); 0 when there is no such field.
int32_t CanSetFieldToFeedDesc(int32_t library, int32_t fid);
int32_t CanSetFieldToFeedTitle(int32_t library, int32_t fid);
int32_t CanSetFieldToFeedURL(int32_t library, int32_t fid);
// 1 when some field fits the role (for the description also: record comments are on).
int32_t ExistFieldForFeedDesc(int32_t library);
int32_t ExistFieldForFeedTitle(int32_t library);
int32_t ExistFieldForFeedURL(int32_t library);
// The feed's description or title setting still fits; 0 when missing.
int32_t IsValidFeedDescField(int32_t library, int32_t id);
int32_t IsValidFeedTitleField(int32_t library, int32_t id);
// Whether the feed can be written: its date is "c", "m", "k" (with record comments on) or a
// DateTime field; a nonzero "QID" names a stored query; "Type" is "record", or "url" with a URL
// or Image field as "ItemURLFID".
int32_t FeedIsValid(HObject* inner, HDBFeed* feed);
// FeedIsValid; kObjectMissing when missing.
int32_t FeedIsValidById(int32_t library, int32_t id);
// 1 when some feed is valid and not denied to the user.
int32_t HasAccessibleValidFeed(int32_t library);
// For an integer value: the field must exist (kObjectMissing) and gets its value index built
// when it has none. A text value does nothing.
void EnsureFeedDateFieldIndexed(int32_t library, const HValue& value);
