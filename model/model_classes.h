// The registrars of the library model's stored classes, in one holder. The process wiring (app/)
// holds one for the life of the process: the class registry keeps pointers to the registrars and
// never lets them go, so a holder is built once per process.
#pragma once

#include "model/access.h"
#include "model/app_links.h"
#include "model/condition_formats.h"
#include "model/default_settings.h"
#include "model/feeds.h"
#include "model/fields.h"
#include "model/folders.h"
#include "model/form_views.h"
#include "model/index_map.h"
#include "model/presets.h"
#include "model/library_log.h"
#include "model/library_store.h"
#include "model/my_links.h"
#include "model/record_comments.h"
#include "model/records.h"
#include "model/relations.h"
#include "model/templates.h"
#include "model/views.h"

struct HDBModelRegistrars {
    HDBIndexRegistrars index;
    HDBAccessRegistrars access;
    HDBFolderRegistrars folders;
    HDBAppLinkRegistrars appLinks;
    HDBDatabaseRegistrars databases;
    HDBFieldRegistrars fields;
    HDBRecordRegistrars records;
    HDBRelationRegistrars relations;
    HDBRecordCommentRegistrars comments;
    HDBTemplateRegistrars templates;
    HDBViewRegistrars views;
    HDBFormViewRegistrars formViews;
    HDBConditionFormatRegistrars conditionFormats;
    HDBDefaultRegistrars defaults;
    HDBPresetRegistrars presets;
    HDBMyLinkRegistrars myLinks;
    HDBFeedRegistrars feeds;
    HDBLibraryLogConfRegistrars libraryLog;
};
