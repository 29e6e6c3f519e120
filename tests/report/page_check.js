// Put first into a copy of kestrane-report's index.html by page_test.cpp: records every error the
// page meets, then, once it has loaded, works the page as a user would and writes what it saw as
// JSON into <pre id="check-result">, which the test reads from the dumped DOM.
"use strict";
(function () {
  const errors = [];
  window.addEventListener("error", e => errors.push(String(e.message || e)));
  window.addEventListener("unhandledrejection", e => errors.push("rejected: " + String(e.reason)));
  const consoleError = console.error;
  console.error = (...args) => { errors.push(args.join(" ")); consoleError.apply(console, args); };

  const rows = () => [...document.querySelectorAll("#files tbody tr")].map(r => r.dataset.path);
  const input = (id, value) => {
    const e = document.getElementById(id);
    e.value = value;
    e.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const header = key => document.querySelector('#files th[data-key="' + key + '"]');

  window.addEventListener("load", () => {
    const seen = { errors };
    try {
      seen.summary = {};
      for (const e of document.querySelectorAll("#summary .count")) seen.summary[e.dataset.key] = Number(e.textContent);
      seen.problemCounts = {};
      for (const e of document.querySelectorAll("[data-problem-count]"))
        seen.problemCounts[e.dataset.problemCount] = Number(e.textContent);
      seen.note = document.getElementById("note").textContent;
      seen.initial = rows();
      seen.statuses = {};
      for (const r of document.querySelectorAll("#files tbody tr")) seen.statuses[r.dataset.path] = r.children[4].textContent;

      header("triangles").click();
      seen.trianglesUp = rows();
      header("triangles").click();
      seen.trianglesDown = rows();
      header("path").click();

      input("filter", "planted/");
      seen.filteredByText = rows();
      input("filter", "");
      input("problem", "open-edges");
      seen.filteredByProblem = rows();
      input("problem", "");
      input("kind", "anim");
      seen.filteredByKind = rows();
      input("kind", "");

      document.querySelector('#files tbody tr[data-path="planted/broken.md5mesh"]').click();
      seen.detailTitle = document.querySelector("#detail h2").textContent;
      seen.detailKinds = [...document.querySelectorAll("#detail li[data-kind]")].map(e => e.dataset.kind);
      seen.detailLog = document.querySelector("#detail pre.log").textContent;

      const images = [...document.querySelectorAll("#files td.thumb img")];
      seen.thumbnails = images.length;
      seen.thumbnailsDrawn = images.filter(i => i.complete && i.naturalWidth > 0).length;
    } catch (e) {
      errors.push("check: " + e);
    }
    const out = document.createElement("pre");
    out.id = "check-result";
    out.textContent = JSON.stringify(seen);
    document.body.append(out);
  });
})();
