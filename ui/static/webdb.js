// Browser helpers that the program's form widgets call by name: label highlighting, the
// "now" buttons of date and time inputs and the search-lookup window.
function tv_labelOver(label) {
  label.style.textDecoration = "underline";
  label.style.cursor = "pointer";
}
function tv_labelOut(label) {
  label.style.textDecoration = "none";
}
function tv_pad2(n) {
  return (n < 10 ? "0" : "") + n;
}
// Picks the option of a select list whose value is n; the select lists are named "{fid}.Part".
function tv_selectValue(elements, fid, part, n) {
  var list = elements[fid + "." + part];
  if (!list) return;
  for (var i = 0; i < list.options.length; i++) {
    if (list.options[i].value === String(n)) { list.selectedIndex = i; return; }
  }
}
function tv_now(date) {
  return date ? date : new Date();
}
function currentDate(date, elements, fid) {
  var d = tv_now(date);
  tv_selectValue(elements, fid, "Year", d.getFullYear());
  tv_selectValue(elements, fid, "Month", d.getMonth() + 1);
  tv_selectValue(elements, fid, "Day", d.getDate());
}
function currentDateText(date, input) {
  var d = tv_now(date);
  input.value = d.getFullYear() + "/" + (d.getMonth() + 1) + "/" + d.getDate();
}
function currentTime(date, elements, fid, seconds) {
  var d = tv_now(date);
  tv_selectValue(elements, fid, "Hour", d.getHours());
  // Minute lists may step by more than one: the nearest earlier step is chosen.
  var minutes = elements[fid + ".Minute"];
  if (minutes) {
    var best = -1;
    for (var i = 0; i < minutes.options.length; i++) {
      var v = parseInt(minutes.options[i].value, 10);
      if (!isNaN(v) && v <= d.getMinutes()) best = i;
    }
    if (best >= 0) minutes.selectedIndex = best;
  }
  if (seconds) tv_selectValue(elements, fid, "Second", tv_pad2(d.getSeconds()));
}
function currentDateTime(elements, fid, seconds) {
  var d = new Date();
  currentDate(d, elements, fid);
  currentTime(d, elements, fid, seconds);
}
function currentDateTimeText(input, seconds) {
  var d = new Date();
  var text = d.getFullYear() + "/" + (d.getMonth() + 1) + "/" + d.getDate() + " " +
             tv_pad2(d.getHours()) + ":" + tv_pad2(d.getMinutes());
  if (seconds) text += ":" + tv_pad2(d.getSeconds());
  input.value = text;
}
// Opens the related library's search in a window of its own; the chosen record is copied back
// into field fid of this form by the page that window shows.
function openSearchLookup(did, relation, fid, kind) {
  var url = location.pathname + "?page=DBView&DID=" + encodeURIComponent(did) +
            "&LookupRelation=" + encodeURIComponent(relation) +
            "&LookupField=" + encodeURIComponent(fid) + "&LookupKind=" + encodeURIComponent(kind);
  window.open(url, "tv_lookup", "width=760,height=560,resizable=yes,scrollbars=yes");
}
