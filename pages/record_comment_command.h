// "RecordComment": the comments of a record (add, delete), the library's comment switch and who
// may read and write comments, and the logged-in user's last look at a record's comments. The
// library model does the work; this object reads the request's arguments for it.
#pragma once

#include <cstdint>
#include <span>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;

class HDBRecordCommentCommand : public HDBBaseCommand {
public:
    ~HDBRecordCommentCommand() override = default;
    // Runs the method of that name (compared without case); another name answers empty.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    int32_t Number(const char* name);

    // "NewComment" on record "RID" of library "DID"; the new comment's id. 10204 for an empty
    // text, 13739 with comments off, 13736 without the write right on comments.
    const HValue& AddCommentMethod(HArgs& args);
    // Comment "RCID" of record "RID" removed. 13739 with comments off, 501 for an unknown
    // comment, 13738 unless the user manages the library or is its logged-in author.
    const HValue& DeleteCommentMethod(HArgs& args);
    // The library's comments switched on when off, off when on.
    const HValue& ChangeValidMethod(HArgs& args);
    // Every "UID" may read and write comments.
    const HValue& AddAccessMethod(HArgs& args);
    // The entry s0 ("All", "User", "Guest" or an id) removed; nothing without s0.
    const HValue& DeleteAccessMethod(HArgs& args);
    // The entry s0: read and write with "Write" non-zero, read with "Read" non-zero, else
    // removed; nothing without s0.
    const HValue& SetAccessLevelMethod(HArgs& args);
    // The request time as the logged-in user's last look at record "RID"; nothing for a guest
    // or with comments off.
    const HValue& UpdateAccessTimeMethod(HArgs& args);
};
