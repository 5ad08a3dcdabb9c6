// The list methods that templates call on vectors, collections, maps and records, carried out
// through the containers' interfaces; every other method call goes to the object's own Call.
#include "objstore/dispatch.h"
#include "objstore/map.h"
#include "objstore/object.h"
#include "objstore/record.h"
#include "script/script.h"
#include "server/cgi_args.h"
#include "tktools/args.h"
#include "tktools/cfxcoll.h"
#include "tktools/collection.h"

namespace {

// What a built-in method did: carried out (with its result), not one of the rows (the object's
// Call takes it), or dropped because its object argument named no stored object.
enum class HMethodOutcome { kDone, kNotBuiltIn, kNoObject };

// The value counts only with kDone. CallObjectMethod answers kNoObject with an empty value of its
// own and replaces kNotBuiltIn with the result of the object's Call.
struct HMethodResult {
    HMethodOutcome outcome;
    HValue value;
};

HMethodResult Done(HValue value = HValue()) { return {HMethodOutcome::kDone, std::move(value)}; }
HMethodResult NotBuiltIn() { return {HMethodOutcome::kNotBuiltIn, HValue()}; }
HMethodResult NoObject() { return {HMethodOutcome::kNoObject, HValue()}; }

// A null object gives a default-constructed value rather than a pointer value holding null, the
// same as what a method without a result returns.
HValue ObjectValue(HObject* object) {
    HValue v;
    if (object != nullptr) v.SetPointer(object);
    return v;
}

HMap* AsMap(HObject* object) { return AsDWordMap(object); }

}  // namespace

// Argument i counts from 0 at token first: with first 3, argument 1 is token 4. The index is not
// checked here, so callers test the argument count beforehand. Each call evaluates the token anew,
// so an argument needed twice belongs in a local.
HValue HScriptLine::ArgumentValue(int32_t first, int32_t i) {
    return GetScript().EvaluateArgument(m_tokens[first + i]);
}

int32_t HScriptLine::ArgumentInt(int32_t first, int32_t i) {
    return GetScript().EvaluateOperand(m_tokens[first + i]).AsInt();
}

// The token's first character is skipped unread and the rest resolved as an object path. The empty
// token is answered first because stepping one past its start would leave the text. An object that
// AsPersist does not accept comes back as null, just like an empty token.
HObject* HScriptLine::ArgumentObject(int32_t first, int32_t i) {
    const HString& token = m_tokens[first + i];
    if (token.IsEmpty()) return nullptr;
    HObject* object = GetScript().ResolveObjectPath(token.GetText() + 1);
    return AsPersist(object) != nullptr ? object : nullptr;
}

// Tokens from first onwards are the arguments: 4 tokens with first 2 make n 2. The object is tried
// as all four container kinds up front, and a null pointer below means it is not of that kind. It
// must not be null itself, since an unmatched call ends in its Call.
HValue HScriptLine::CallObjectMethod(HObject* object, const char* method, int32_t first) {
    const int32_t n = m_tokens.GetCount() - first;
    HVector* vector = AsVector(object);
    HCollection* collection = AsCollection(object);
    HMap* map = AsMap(object);
    HRecord* record = AsRecord(object);

    // Rows are picked by argument count, then container kind, then name, so a known name with
    // another count goes to the object's Call. Names are tested before arguments are evaluated, so
    // a call passed on has had none of them evaluated here.
    auto builtIn = [&]() -> HMethodResult {
        if (n == 0) {
            // The order matters for an object that answers to several kinds: a record is emptied
            // through RemoveAllValues before the collection and map forms are considered.
            if (IsName(method, "RemoveAll")) {
                if (vector) vector->RemoveAll();
                else if (record) record->RemoveAllValues();
                else if (collection) collection->RemoveAll();
                else if (map) map->RemoveAll();
                else return NotBuiltIn();
                return Done();
            }
            if (!collection) return NotBuiltIn();
            if (IsName(method, "RemoveHead")) {
                collection->RemoveHead();
                return Done();
            }
            if (IsName(method, "RemoveTail")) {
                collection->RemoveTail();
                return Done();
            }
            if (IsName(method, "GetHead")) return Done(ObjectValue(collection->GetHead()));
            if (IsName(method, "GetTail")) return Done(ObjectValue(collection->GetTail()));
            return NotBuiltIn();
        }
        if (n == 1 && vector) {
            if (IsName(method, "Add")) {
                vector->Add(ArgumentValue(first, 0));
                return Done();
            }
            if (IsName(method, "Set")) {
                HValue text = ArgumentValue(first, 0);
                FillVectorFromLines(*vector, text.AsString());
                return Done();
            }
            // Remove takes a position and RemoveValue a value: with the argument 5, the first
            // drops the element at index 5, the second passes 5 itself to the vector.
            if (IsName(method, "Remove")) {
                vector->RemoveAt(ArgumentInt(first, 0));
                return Done();
            }
            if (IsName(method, "RemoveValue")) {
                vector->Remove(ArgumentValue(first, 0));
                return Done();
            }
            if (IsName(method, "Contains")) return Done(LongValue(vector->Contains(ArgumentValue(first, 0)) ? 1 : 0));
            return NotBuiltIn();
        }
        if (n == 1 && collection) {
            const bool add = IsName(method, "Add"), tail = IsName(method, "AddTail"), head = IsName(method, "AddHead");
            if (add || tail || head) {
                HObject* member = ArgumentObject(first, 0);
                // The member is resolved before the collection is touched, so a path naming no
                // stored object leaves it unchanged.
                if (!member) return NoObject();
                if (add) collection->Add(member);
                else if (tail) collection->AddTail(member);
                else collection->AddHead(member);
                return Done();
            }
            // Remove and Contains take an object id as a number, unlike the Add methods, which
            // take an object path.
            if (IsName(method, "Remove")) {
                collection->RemoveByID(ArgumentInt(first, 0));
                return Done();
            }
            if (IsName(method, "Contains")) return Done(LongValue(collection->ContainsID(ArgumentInt(first, 0)) ? 1 : 0));
            if (IsName(method, "OrderChange")) {
                // Every request argument of the name gives one id, in request order.
                HValue name = ArgumentValue(first, 0);
                HDWordArray order;
                // This is a reference to the script's own arguments, so the name filter set here
                // is not local to this call. It has to be set before the loop, which walks only
                // the arguments it lets through.
                HCGIArgs& args = GetScript().Args();
                args.SetNameFilter(name.AsString());
                while (args.HasNextNamed()) order.Add(static_cast<uint32_t>(args.NextNamed().GetValue().AsLong()));
                // With request arguments of that name holding 7, 3 and 7, the order passed is 7,
                // 3, 7: duplicates are not dropped here. Without a matching argument, Reorder
                // still runs, with an empty list.
                collection->Reorder(order);
                return Done();
            }
            return NotBuiltIn();
        }
        if (n == 1 && map) {
            if (IsName(method, "Remove")) {
                map->RemoveKey(ArgumentValue(first, 0));
                return Done();
            }
            return NotBuiltIn();
        }
        if (n == 1 && record) {
            if (IsName(method, "Remove")) {
                record->RemoveValue(ArgumentInt(first, 0));
                return Done();
            }
            return NotBuiltIn();
        }
        if (n == 2 && map) {
            if (IsName(method, "Put")) {
                // The key is evaluated even when the object path then resolves to nothing and the
                // map stays as it was.
                HValue key = ArgumentValue(first, 0);
                HObject* member = ArgumentObject(first, 1);
                if (!member) return NoObject();
                map->Add(key, member);
                return Done();
            }
            if (IsName(method, "Remove")) {
                HValue key = ArgumentValue(first, 0);
                // The second argument narrows the removal to a key and an object id, where the
                // form with one argument gives the key alone.
                map->Remove(key, static_cast<uint32_t>(ArgumentInt(first, 1)));
                return Done();
            }
            // Any other method with two arguments is the map's own, like every unmatched call.
            return NotBuiltIn();
        }
        if (n == 2 && record) {
            if (IsName(method, "Put")) {
                // The field number is taken into a local first because C++ leaves the evaluation
                // order of call arguments open; this way the template's arguments are evaluated
                // left to right.
                int32_t field = ArgumentInt(first, 0);
                record->SetValue(field, ArgumentValue(first, 1));
                return Done();
            }
            return NotBuiltIn();
        }
        if (n == 3 && map && IsName(method, "Rehash")) {
            HValue key = ArgumentValue(first, 0);
            int32_t id = ArgumentInt(first, 1);
            HValue newKey = ArgumentValue(first, 2);
            map->ChangeKey(key, static_cast<uint32_t>(id), newKey);
            return Done();
        }
        return NotBuiltIn();
    };

    HMethodResult result = builtIn();
    if (result.outcome == HMethodOutcome::kDone) return result.value;
    // An unresolved object argument ends the call quietly with an empty value; the object's own
    // Call is not tried.
    if (result.outcome == HMethodOutcome::kNoObject) return HValue();
    HArgs args;
    BuildArgs(args, first);
    return object->Call(method, args);
}
