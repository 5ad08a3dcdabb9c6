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
function currentTimeText(input, seconds) {
  var d = new Date();
  var text = d.getHours() + ":" + tv_pad2(d.getMinutes());
  if (seconds) text += ":" + tv_pad2(d.getSeconds());
  input.value = text;
}
// The browser's own date picker beside each date and date-time text box of the record form:
// the day picked replaces the date of the text and keeps a time typed after it.
function tv_addDatePickers() {
  var inputs = document.getElementsByTagName("input");
  var boxes = [];
  for (var i = 0; i < inputs.length; i++) {
    var box = inputs[i];
    if (!/^Text\d+$/.test(box.name) || box.id !== "tv_fld" + box.name.substring(4)) continue;
    var button = box.nextElementSibling;
    var click = button ? button.getAttribute("onClick") || "" : "";
    if (/currentDateText|currentDateTimeText/.test(click)) boxes.push(box);
  }
  for (var j = 0; j < boxes.length; j++) tv_addDatePicker(boxes[j]);
}
function tv_addDatePicker(box) {
  var picker = document.createElement("input");
  picker.type = "date";
  picker.className = "tv-picker";
  picker.setAttribute("aria-label", "\u65e5\u4ed8\u3092\u9078\u3076");  // 日付を選ぶ
  var shown = /^\s*(\d{4})\/(\d{1,2})\/(\d{1,2})/.exec(box.value);
  if (shown) picker.value = shown[1] + "-" + tv_pad2(+shown[2]) + "-" + tv_pad2(+shown[3]);
  picker.onchange = function () {
    var picked = /^(\d+)-(\d+)-(\d+)$/.exec(picker.value);
    if (!picked) return;
    var time = /^\s*\S+\s+(.*)$/.exec(box.value);
    box.value = picked[1] + "/" + (+picked[2]) + "/" + (+picked[3]) + (time ? " " + time[1] : "");
  };
  // After a blank, so that a narrow screen may put the picker on a line of its own.
  box.parentNode.insertBefore(picker, box.nextSibling);
  box.parentNode.insertBefore(document.createTextNode(" "), picker);
}
if (document.addEventListener) document.addEventListener("DOMContentLoaded", tv_addDatePickers);
// The record form's inputs are written by each field's widget without a label of their own: each
// one that has none is named by its field's name cell, so that a screen reader says what it asks.
function tv_labelFieldInputs() {
  var heads = document.querySelectorAll("th.tv-field[id^='fieldname-']");
  for (var i = 0; i < heads.length; i++) {
    var cell = document.querySelector("td.record-value-" + heads[i].id.substring(10));
    if (!cell) continue;
    var inputs = cell.querySelectorAll("input, select, textarea");
    for (var j = 0; j < inputs.length; j++) {
      var input = inputs[j];
      if (/^(hidden|button|submit|reset|image)$/.test(input.type)) continue;
      if ((input.labels && input.labels.length) || input.hasAttribute("aria-label") ||
          input.hasAttribute("aria-labelledby")) continue;
      input.setAttribute("aria-labelledby", heads[i].id);
    }
  }
}
if (document.addEventListener) document.addEventListener("DOMContentLoaded", tv_labelFieldInputs);
// A refused record form: the inputs of the field that the refusal names say so to a screen
// reader and point at the words above them; the summary at the top takes the focus, and its link
// moves it to the first of those inputs.
function tv_markRefusedField() {
  var summary = document.getElementById("tv_errorsummary");
  if (!summary) return;
  var cells = document.querySelectorAll("td.tv-invalid");
  for (var i = 0; i < cells.length; i++) {
    var words = cells[i].querySelector("p.tv-fielderror");
    var inputs = cells[i].querySelectorAll("input, select, textarea");
    for (var j = 0; j < inputs.length; j++) {
      if (/^(hidden|button|submit|reset|image)$/.test(inputs[j].type)) continue;
      inputs[j].setAttribute("aria-invalid", "true");
      if (words) inputs[j].setAttribute("aria-describedby", words.id);
    }
  }
  var link = summary.querySelector("a[href^='#tv_fielderror']");
  if (link) {
    link.onclick = function () {
      var words = document.getElementById(link.getAttribute("href").substring(1));
      var first = words ? words.parentNode.querySelector("[aria-invalid]") : null;
      if (!first) return true;
      words.scrollIntoView();
      first.focus({preventScroll: true});
      return false;
    };
  }
  summary.focus();
}
if (document.addEventListener) document.addEventListener("DOMContentLoaded", tv_markRefusedField);
// The key value typed into field fid of the record form, as text the related library's search
// reads: a date as y/m/d, a time as h:mm(:ss), a span as d:hh:mm:ss; kind says how the field is
// entered ("value", "text", "datetime", "timespan").
function tv_lookupValue(elements, fid, kind) {
  function part(name) {
    var input = elements[fid + name];
    return input && input.value !== "" ? input.value : null;
  }
  if (kind === "text") return elements["Text" + fid] ? elements["Text" + fid].value : "";
  if (kind === "timespan") {
    var units = ["_Day", "_Hour", "_Minute", "_Second"], any = false, counts = [];
    for (var i = 0; i < units.length; i++) {
      var n = part(units[i]);
      if (n !== null) any = true;
      counts.push(i === 0 ? String(n || 0) : tv_pad2(parseInt(n || "0", 10)));
    }
    return any ? counts.join(":") : "";
  }
  if (kind === "datetime") {
    var year = part(".Year"), month = part(".Month"), day = part(".Day");
    var hour = part(".Hour"), minute = part(".Minute"), second = part(".Second");
    var date = year && month && day ? year + "/" + month + "/" + day : "";
    var time = hour !== null && minute !== null ? hour + ":" + tv_pad2(parseInt(minute, 10)) +
               (second !== null ? ":" + tv_pad2(parseInt(second, 10)) : "") : "";
    return date && time ? date + " " + time : date + time;
  }
  // By name: elements[4] would be the fifth control, not the one named "4".
  var input = elements.namedItem(String(fid));
  return input ? input.value : "";
}
// Opens the related library's records in a window of their own, searched for the key value
// typed into field fid; the record chosen there comes back through tv_chooseLookup.
function openSearchLookup(did, relation, fid, kind) {
  var form = document.getElementById("tv_recordform");
  if (!form) return;
  // A form of this page, sent into the window, encodes the typed text as the program reads it.
  var search = document.createElement("form");
  search.method = "get";
  search.action = location.pathname;
  search.target = "tv_lookup";
  var values = {page: "DBSearchResult", DID: did, LookupDID: form.elements["DID"].value, LookupRL: relation,
                LookupText: tv_lookupValue(form.elements, fid, kind)};
  for (var name in values) {
    var input = document.createElement("input");
    input.type = "hidden";
    input.name = name;
    input.value = String(values[name]);
    search.appendChild(input);
  }
  document.body.appendChild(search);
  window.open("", "tv_lookup", "width=760,height=560,resizable=yes,scrollbars=yes");
  search.submit();
  document.body.removeChild(search);
}
// In the lookup window: the record form that opened it is sent back as a lookup of the relation
// with the chosen record, and comes back filled from it.
function tv_chooseLookup(relation, record) {
  var opener = window.opener;
  var form = opener && !opener.closed ? opener.document.getElementById("tv_recordform") : null;
  if (!form) return;
  function hidden(name, value) {
    var input = opener.document.createElement("input");
    input.type = "hidden";
    input.name = name;
    input.value = value;
    form.appendChild(input);
  }
  hidden("RL" + relation, "1");
  hidden("LookupRID", String(record));
  form.submit();
  window.close();
}

// A page the browser brings back from its back/forward cache shows the data as they were when it
// was first loaded (a record's old value after a save): it is loaded again to show what is stored.
if (window.addEventListener) window.addEventListener("pageshow", function (e) { if (e.persisted) location.reload(); });
