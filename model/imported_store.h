// What a library store that came from outside (an uploaded store file, a template file) may not
// keep when it becomes a library or a template here: the pages refuse customisation addresses
// of a scheme that may not be stored and show memo HTML as it is stored, so the same rules are
// applied to the file before it commits.
#pragma once

#include <cstdint>

class HObject;
struct HDBLibraryAccess;

// On the content root: every address of "Customize" ("HeaderBgURL", "LogoURL", "LogoLink",
// "bgURL") that IsAllowedUrlScheme refuses (without the extra list, as the customise pages check)
// is removed; the root's "MemoHtml" and the "MemoHtml" of every divider of every form view pass
// FilterMemoHtml and are removed when it refuses them. A root without those parts is left alone.
void CleanImportedContentRoot(HObject* inner);

// The rich text (hidden value) of every Text field with "RichEdit" in every record passes
// FilterMemoHtml, removed when refused; records walked in batches (WalkRecordsInBatches: the
// library's store is committed between batches and every object of it is fetched again).
void CleanImportedRichText(const HDBLibraryAccess& library);
