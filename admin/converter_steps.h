// The version steps of the data converter, each deriving from the one before: a library's
// content root, its entry in the main store and the main store's "DB" root, each brought from
// the version it carries to the current one. A step runs only below its own version: the steps
// before it first, then its own changes, then "Version" "8.0" (content roots also stamped).
// An object newer than a step fails with 13766.
#pragma once

#include "admin/converter.h"

class HDBVarnixToTolva3 : public HDBConverter {
public:
    using HDBConverter::HDBConverter;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;

protected:
    // False when the object carries version already; raises 13766 when it carries a newer one.
    static bool IsBelow(HObject* versioned, double version);
    // "Version" "8.0", and for a content root its "MTime".
    static void FinishLibrary(HObject* inner);
    static void FinishRoot(HObject* root);
};

class HDBTolva3ToTolva4 : public HDBVarnixToTolva3 {
public:
    using HDBVarnixToTolva3::HDBVarnixToTolva3;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

class HDBTolva4ToTolva5 : public HDBTolva3ToTolva4 {
public:
    using HDBTolva3ToTolva4::HDBTolva3ToTolva4;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

class HDBTolva50ToTolva51 : public HDBTolva4ToTolva5 {
public:
    using HDBTolva4ToTolva5::HDBTolva4ToTolva5;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

class HDBTolva51ToTolva6 : public HDBTolva50ToTolva51 {
public:
    using HDBTolva50ToTolva51::HDBTolva50ToTolva51;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

class HDBTolva6ToTolva61 : public HDBTolva51ToTolva6 {
public:
    using HDBTolva51ToTolva6::HDBTolva51ToTolva6;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

class HDBTolva61ToTolva70 : public HDBTolva6ToTolva61 {
public:
    using HDBTolva6ToTolva61::HDBTolva6ToTolva61;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

class HDBTolva70ToTolva80 : public HDBTolva61ToTolva70 {
public:
    using HDBTolva61ToTolva70::HDBTolva61ToTolva70;
    void ConvertLibrary(HObject* inner) override;
    void ConvertRootObject(HObject* dbRoot) override;
    void ConvertLibraryEntry(HObject* entry) override;
};

// The process's converter: the newest step.
HDBTolva70ToTolva80& GetLibraryConverter();
