"use strict";
// Redeems an owner link opened in a browser: the fragment is posted back once, and the token it yields is
// kept where the page looks for it.
(async () => {
  const status = document.getElementById("owner-status");
  const token = decodeURIComponent(location.hash.slice(1));
  history.replaceState(null, "", location.pathname);
  try {
    const answer = await fetch(location.pathname, {
      method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ token }),
      cache: "no-store", redirect: "error",
    });
    const signIn = answer.status === 200 ? (await answer.json()).token : null;
    if (typeof signIn !== "string" || signIn === "") throw new Error("refused");
    localStorage.setItem("vu.sign-in", signIn);
    location.replace("/");
  } catch {
    status.textContent = "This sign-in link is no longer valid. Ask for a new one.";
  }
})();
