// Stand-in page embedded while the real page has not been built: shows the archive status.
const root = document.getElementById("app");
if (!root) throw new Error("Missing #app root");
root.textContent = "Quorvane";
window.__QUORVANE_IPC__
  .invoke("archive_status", {})
  .then((status) => {
    root.dataset.status = JSON.stringify(status);
  })
  .catch((e) => {
    root.dataset.error = typeof e === "string" ? e : JSON.stringify(e);
  });
