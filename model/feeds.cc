// Feeds: the feed classes and key, the settings from the feed pages, copies, the address, and
// the validity tests.
#include "model/feeds.h"

#include <string>
#include <utility>

#include "model/access.h"
#include "model/fields.h"
#include "model/index_rebuild.h"
#include "model/library_entries.h"
#include "model/library_names.h"
#include "model/library_root.h"
#include "model/library_services.h"
#include "model/library_store.h"
#include "model/record_comments.h"
#include "model/record_indexes.h"
#include "objstore/object.h"
#include "objstore/object_lookups.h"
#include "platform/random.h"
#include "tktools/collection.h"
#include "tktools/digest.h"
#include "tktools/exceptions.h"
#include "tktools/value.h"

namespace {

constexpr char kKeyAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Gives null both when the library has no "Feeds" and when the list lacks the id, so callers need
// one test for either case.
HDBFeed* FindFeed(HObject* inner, int32_t id) {
    HDBFeeds* feeds = GetFeeds(inner);
    return feeds != nullptr ? feeds->GetFeed(id) : nullptr;
}

// For flows that must stop on a missing feed. A normal return also proves that GetFeeds(inner) is
// not null, which UpdateFeed and CopyFeed rely on when they dereference the list.
HDBFeed* RequireFeed(HObject* inner, int32_t id) {
    HDBFeed* feed = FindFeed(inner, id);
    if (feed == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return feed;
}

// Holds a count within the limits: 0, as from a form that left it out, becomes 5; 20 stays; 250
// becomes 100.
int32_t Clamp(int32_t items) { return items < kFeedMinItems ? kFeedMinItems : items > kFeedMaxItems ? kFeedMaxItems : items; }

// A field setting may be a number (a field id) or a text such as "c" or "Comment". Just the number
// is looked up, so a text, an empty value and the id of a deleted field all end as kNone.
FieldType TypeOfField(HObject* inner, const HValue& fid) {
    if (fid.GetType() != kValueLong) return FieldType::kNone;
    HDBField* field = GetFieldById(inner, fid.AsInt());
    return field != nullptr ? field->GetType() : FieldType::kNone;
}

bool FitsDesc(FieldType type) { return FieldTypeTraitsOf(type).fitsFeedText; }

bool FitsTitle(FieldType type) { return FieldTypeTraitsOf(type).fitsFeedTitle; }

bool FitsURL(FieldType type) { return FieldTypeTraitsOf(type).fitsURL; }

// The role test comes in as a function pointer, so the three ExistFieldForFeed functions share
// this loop; it ends at the first field that fits.
bool AnyFieldFits(HObject* inner, bool (*fits)(FieldType)) {
    for (HDBField* field : ListFields(inner))
        if (fits(field->GetType())) return true;
    return false;
}

// The type is tested first, so a setting that holds a field id can't be taken for a record-info
// letter.
bool IsText(const HValue& value, const char* text) {
    return value.GetType() == kValueString && IsName(value.GetString(), text);
}

// The channel's home page is written as the feed's link: refused unless its scheme is allowed.
void CheckHomepage(const HDBFeedSettings& settings) {
    if (!IsAllowedUrlScheme(settings.homepageURL.GetText(), false))
        throw HServerException(HErrorCode::kUrlSchemeNotAllowed);
}

// Steps 2 to 7 of creating a feed; the date field's index is the caller's last step.
void StoreSettings(HDBFeeds& feeds, HDBFeed& feed, const HDBFeedSettings& settings) {
    HString name;
    SetTrimmedText(name, settings.name.GetText());
    // The feed is already in the list here, also when it was just created, so its own id goes
    // along: keeping its name on an update must not count as a clash.
    CheckUniqueName(&feeds, name.GetText(), HErrorCode::kFeedNameTaken, feed.GetID());
    // The checks stand before the first SetProperty, so one that raises leaves the feed's stored
    // settings as they were.
    CheckWholeText(settings.desc.GetText(), true);
    feed.SetProperty("Name", name);
    feed.SetProperty("Type", settings.type.GetText());
    feed.SetProperty("HomepageURL", settings.homepageURL.GetText());
    feed.SetProperty("Desc", settings.desc.GetText());
    feed.SetProperty("QID", settings.qid);
    const std::pair<const char*, const HValue*> fields[] = {{"ItemTitleFID", &settings.itemTitleFID},
                                                            {"ItemURLFID", &settings.itemURLFID},
                                                            {"ItemMTimeFID", &settings.itemMTimeFID},
                                                            {"ItemDescFID", &settings.itemDescFID}};
    // An empty setting is removed instead of skipped; otherwise an update that clears a field
    // choice would leave the earlier one in force.
    for (const auto& [key, value] : fields) {
        if (value->IsEmpty())
            feed.RemoveProperty(key);
        else
            feed.SetProperty(key, *value);
    }
    feed.SetProperty("ItemDescLimit", settings.itemDescLimit);
    feed.SetProperty("MaxViewItem", Clamp(settings.maxViewItem));
}

}  // namespace

// ---- Classes ----

void HDBFeed::MakeKey() {
    // An existing key is kept, because replacing it would break the addresses already given to
    // feed readers.
    if (!GetProperty("Key").IsEmpty()) return;
    // The key is the feed's only credential: drawn from the operating system, never from a
    // clock-seeded generator that a reader of the address could replay.
    std::string key;
    // sizeof counts the closing zero byte of the alphabet, hence the - 1: 37 bytes leave 36
    // characters, indexes 0 to 35.
    for (int32_t i = 0; i < kFeedKeyLength; ++i) key += kKeyAlphabet[platform::SecureRandomBelow(sizeof kKeyAlphabet - 1)];
    // The random part has a fixed length, so two feeds with different ids can't share a key even
    // if they drew the same characters. Feed 12 gets 33 characters and then "12", 35 in all. The
    // id must be settled by now, which is why NewFeed appends the feed first.
    key += std::to_string(GetID());
    SetProperty("Key", key.c_str());
}

// A feed without an "Access" object denies nobody.
int32_t HDBFeed::IsDenied() {
    HDBAccess* access = GetAccess(this);
    return access != nullptr && access->IsDenied(kRightsFull) != 0 ? 1 : 0;
}

// Meant for a target fresh from NewFeed. "Key" is left out of the copied names, so the target
// keeps its own key and the two addresses stay separate.
void HDBFeed::CopyTo(HDBFeeds& list, HDBFeed& target) {
    target.SetProperty("Name", MakeUniqueName(this, &list));
    for (const char* key : {"Type", "HomepageURL", "Desc", "QID", "ItemTitleFID", "ItemMTimeFID", "ItemDescFID",
                            "ItemURLFID", "ItemDescLimit"}) {
        const HValue& value = GetProperty(key);
        // A setting the source lacks is skipped, not cleared: a value the target already held
        // under that name would remain.
        if (!value.IsEmpty()) target.SetProperty(key, HValue(value));
    }
    // Clamped again rather than copied, so a source with no stored count, or one outside the
    // limits, still yields a copy within 5 to 100.
    target.SetProperty("MaxViewItem", Clamp(GetProperty("MaxViewItem").AsInt()));
    CopyAccess(&target, this);
}

// The id is tested before the member is fetched, and the cast turns a member of another class into
// null.
HDBFeed* HDBFeeds::GetFeed(int32_t id) { return ContainsID(id) ? dynamic_cast<HDBFeed*>(GetByID(id)) : nullptr; }

HDBFeed* HDBFeeds::NewFeed() {
    auto* feed = dynamic_cast<HDBFeed*>(CreateObjectOfClass(HDBFeed::kClassTag, this));
    if (feed == nullptr || !AddTail(feed)) throw HServerException(HErrorCode::kObjectNotCreated);
    // The key is made here, so each feed made through this method has one before its settings are
    // stored.
    feed->MakeKey();
    return feed;
}

// ---- Lists ----

HDBFeeds* GetFeeds(HObject* inner) { return dynamic_cast<HDBFeeds*>(GetChildOfClass(inner, "Feeds", HDBFeeds::kClassTag)); }

HDBFeeds* GetOrCreateFeeds(HObject* inner) {
    auto* feeds = dynamic_cast<HDBFeeds*>(GetOrCreateChild(inner, "Feeds", HDBFeeds::kClassTag));
    // Reached when no "DBFeeds" could be had under that name; callers can therefore use the result
    // without a null test.
    if (feeds == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    return feeds;
}

HDBFeeds* GetFeedsOfDatabase(int32_t library) { return GetFeeds(ReadInner(library)); }
HDBFeeds* GetOrCreateFeedsOfDatabase(int32_t library) { return GetOrCreateFeeds(WriteInner(library)); }

// ---- Operations of the feed pages ----

int32_t CreateFeed(int32_t library, const HDBFeedSettings& settings) {
    HDBFeeds* feeds = GetOrCreateFeedsOfDatabase(library);
    // The name is checked before the feed joins the list, so a refused name leaves no nameless
    // feed behind.
    HString name;
    SetTrimmedText(name, settings.name.GetText());
    // Passes 0 as the id because no feed exists yet that could be exempt from the comparison.
    // StoreSettings repeats the check with the new feed's id.
    CheckUniqueName(feeds, name.GetText(), HErrorCode::kFeedNameTaken, 0);
    CheckHomepage(settings);
    HDBFeed* feed = feeds->NewFeed();
    const int32_t id = static_cast<int32_t>(feed->GetID());
    StoreSettings(*feeds, *feed, settings);
    EnsureFeedDateFieldIndexed(library, settings.itemMTimeFID);
    return id;
}

void UpdateFeed(int32_t library, int32_t id, const HDBFeedSettings& settings) {
    HObject* inner = WriteInner(library);
    HDBFeed* feed = RequireFeed(inner, id);
    // Stands before StoreSettings, so a refused address changes nothing on the feed.
    CheckHomepage(settings);
    // The list can be dereferenced: RequireFeed has just found the feed in it.
    StoreSettings(*GetFeeds(inner), *feed, settings);
    EnsureFeedDateFieldIndexed(library, settings.itemMTimeFID);
}

int32_t CopyFeed(int32_t library, int32_t id) {
    HObject* inner = WriteInner(library);
    HDBFeed* source = RequireFeed(inner, id);
    HDBFeeds* feeds = GetFeeds(inner);
    HDBFeed* copy = feeds->NewFeed();
    // Runs after NewFeed, so the copy is itself a member of the list against which its name is
    // made unique.
    source->CopyTo(*feeds, *copy);
    return static_cast<int32_t>(copy->GetID());
}

void DeleteFeed(int32_t library, int32_t id) {
    HDBFeeds* feeds = GetFeeds(WriteInner(library));
    if (feeds == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // An id that is already gone is no error, so deleting the same feed twice ends quietly.
    if (feeds->ContainsID(id)) feeds->RemoveByID(id);
}

void GetInitialFeedName(int32_t library, HString& out) {
    HObject* entry = GetDatabaseEntry(library);
    HDBFeeds* feeds = GetFeeds(ReadInner(library));
    const char* name = entry->GetProperty("Name").AsString();
    // The plain library name is offered while it is free; the numbered form is made only on a
    // clash. A library without "Feeds" can have no clash.
    if (feeds != nullptr && FindListItemByName(feeds, name, nullptr, 0) != nullptr)
        out = MakeUniqueName(entry, feeds);
    else
        out.Assign(name, -1);
}

void BuildFeedURL(int32_t library, int32_t id, HString& out) {
    HDBFeed* feed = FindFeed(ReadInner(library), id);
    if (feed == nullptr) return;
    HDBLibraryServices& services = HDBLibraryServices::Require();
    std::string url;
    if (!services.GetBaseURL(url)) return;
    const std::string d = std::to_string(library);
    const std::string f = std::to_string(id);
    url += services.GetProgramFileName();
    // Library 3 and feed 12 give "/db3_12.rdf?page=DBRSS10&did=3&fdid=12&key=", followed by the
    // key. The key goes in unescaped, which works because MakeKey uses just digits and lower-case
    // letters.
    url += "/db" + d + "_" + f + ".rdf?page=DBRSS10&did=" + d + "&fdid=" + f + "&key=";
    url += feed->GetProperty("Key").AsString();
    url += "&ct=1&ext=.rdf";
    out.Assign(url.c_str(), static_cast<int32_t>(url.size()));
}

// Answers for the key alone; the user's rights and the feed's settings are separate questions,
// answered by IsDenied and FeedIsValid.
int32_t FeedKeyMatches(int32_t library, int32_t id, const char* text) {
    HDBFeed* feed = FindFeed(ReadInner(library), id);
    if (feed == nullptr || text == nullptr) return 0;
    // The key is the feed's only credential: compared in constant time, and a feed that somehow
    // lost its key opens for nobody.
    const std::string key = feed->GetProperty("Key").AsString();
    return !key.empty() && ConstantTimeEqual(key, text) ? 1 : 0;
}

void SetFeedAccess(int32_t library, int32_t id, HProperties& values) {
    HDBFeed* feed = FindFeed(WriteInner(library), id);
    if (feed == nullptr) return;
    SetAccessFromParams(*GetOrCreateAccess(feed), values);
}

// ---- Field roles and validity ----

int32_t CanSetFieldToFeedDesc(int32_t library, int32_t fid) { return FitsDesc(TypeOfField(ReadInner(library), LongValue(fid))) ? 1 : 0; }
// LongValue wraps the id as a number value, the one kind TypeOfField looks up.
int32_t CanSetFieldToFeedTitle(int32_t library, int32_t fid) { return FitsTitle(TypeOfField(ReadInner(library), LongValue(fid))) ? 1 : 0; }
int32_t CanSetFieldToFeedURL(int32_t library, int32_t fid) { return FitsURL(TypeOfField(ReadInner(library), LongValue(fid))) ? 1 : 0; }

int32_t ExistFieldForFeedDesc(int32_t library) {
    HObject* inner = ReadInner(library);
    // Record comments count as well, because a description may be the text "Comment" in place of a
    // field id.
    return IsRecordCommentEnabled(inner) != 0 || AnyFieldFits(inner, FitsDesc) ? 1 : 0;
}
int32_t ExistFieldForFeedTitle(int32_t library) { return AnyFieldFits(ReadInner(library), FitsTitle) ? 1 : 0; }
int32_t ExistFieldForFeedURL(int32_t library) { return AnyFieldFits(ReadInner(library), FitsURL) ? 1 : 0; }

int32_t IsValidFeedDescField(int32_t library, int32_t id) {
    HObject* inner = ReadInner(library);
    HDBFeed* feed = FindFeed(inner, id);
    if (feed == nullptr) return 0;
    const HValue& desc = feed->GetProperty("ItemDescFID");
    // A number is judged by the field's present type, so deleting the field or changing its type
    // can make a stored setting invalid. A text passes only as "Comment", and only while record
    // comments are on.
    if (desc.GetType() == kValueLong) return FitsDesc(TypeOfField(inner, desc)) ? 1 : 0;
    return IsText(desc, "Comment") && IsRecordCommentEnabled(inner) != 0 ? 1 : 0;
}

int32_t IsValidFeedTitleField(int32_t library, int32_t id) {
    HObject* inner = ReadInner(library);
    HDBFeed* feed = FindFeed(inner, id);
    return feed != nullptr && FitsTitle(TypeOfField(inner, feed->GetProperty("ItemTitleFID"))) ? 1 : 0;
}

// The feed must not be null: it is used untested, and both callers in these feed functions make
// sure of it first. The settings are judged against the library as it is now, so a feed that was
// valid when saved can stop being so.
int32_t FeedIsValid(HObject* inner, HDBFeed* feed) {
    const HValue& date = feed->GetProperty("ItemMTimeFID");
    // "c" and "m" need nothing else, "k" depends on record comments, and a field id must name a
    // DateTime field.
    const bool dateOk = IsText(date, "c") || IsText(date, "m") ||
                        (IsText(date, "k") && IsRecordCommentEnabled(inner) != 0) ||
                        TypeOfField(inner, date) == FieldType::kDateTime;
    if (!dateOk) return 0;
    // 0 means the feed uses no query. A nonzero id whose query was deleted makes the feed invalid
    // instead of letting it run unfiltered.
    if (const int32_t query = feed->GetProperty("QID").AsInt()) {
        HCollection* queries = AsCollection(inner->GetObject("Queries"));
        if (queries == nullptr || queries->GetByID(query) == nullptr) return 0;
    }
    const HValue& type = feed->GetProperty("Type");
    if (IsText(type, "record")) return 1;
    // Just "url" needs a link field; a type that is neither "record" nor "url" also ends here with
    // 0.
    return IsText(type, "url") && FitsURL(TypeOfField(inner, feed->GetProperty("ItemURLFID"))) ? 1 : 0;
}

int32_t FeedIsValidById(int32_t library, int32_t id) {
    HObject* inner = ReadInner(library);
    return FeedIsValid(inner, RequireFeed(inner, id));
}

int32_t HasAccessibleValidFeed(int32_t library) {
    HObject* inner = ReadInner(library);
    HDBFeeds* feeds = GetFeeds(inner);
    // The null test sits in the loop condition, so a library without "Feeds" falls through to 0.
    for (int32_t i = 0; feeds != nullptr && i < feeds->GetCount(); ++i) {
        HDBFeed* feed = feeds->GetFeed(static_cast<int32_t>(feeds->GetIDAt(i)));
        if (feed != nullptr && feed->IsDenied() == 0 && FeedIsValid(inner, feed) != 0) return 1;
    }
    return 0;
}

void EnsureFeedDateFieldIndexed(int32_t library, const HValue& value) {
    if (value.GetType() != kValueLong) return;
    HDBField* field = GetFieldById(WriteInner(library), value.AsInt());
    if (field == nullptr) throw HServerException(HErrorCode::kObjectMissing);
    // Built only when missing, so saving a feed again with the same date field doesn't rebuild the
    // index.
    if (!HasFieldIndex(field)) RebuildFieldIndex(LibraryAccessOf(library), value.AsInt());
}
