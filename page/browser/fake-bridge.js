// Runs in the page before its scripts, as the window shell's own bridge would: answers every
// command from the named scenario and records the calls in window.__bridgeCalls.
// Kept free of outside references so that it can be handed to the browser as it is.
function installFakeBridge(scenarioName) {
  const loaded = {
    loaded: true,
    originalName: 'character_prompt_archive_2026_final_with_a_rather_long_name.xlsx',
    importedAt: 1760000000,
    counts: { subjects: 39, outfits: 24, poses: 12, actions: 9, scenes: 6 },
    ranges: {
      subjects: { minRow: 2, maxRow: 40 },
      outfits: { minLevel: 1, maxLevel: 3, minIndex: 1, maxIndex: 12 },
      poses: { minLevel: 1, maxLevel: 2, minIndex: 1, maxIndex: 6 },
      actions: { minLevel: 1, maxLevel: 1, minIndex: 1, maxIndex: 9 },
      scenes: { minLevel: 1, maxLevel: 2, minIndex: 1, maxIndex: 3 },
    },
  };
  const notLoaded = { loaded: false, originalName: null, importedAt: null, counts: null, ranges: null };
  const result = {
    prompt:
      'Mira Voss, a tall courier with short silver hair and a scar over the left brow, ' +
      'wearing a long waxed coat over a knitted sweater, leaning against a railing, ' +
      'reading a folded paper map, on a rainy harbour quay at dusk',
    parts: [
      { kind: 'subject', label: '7 · Mira Voss', text: 'Mira Voss, a tall courier with short silver hair\nand a scar over the left brow' },
      { kind: 'outfit', label: 'Outfit L1-05', text: 'wearing a long waxed coat over a knitted sweater' },
      { kind: 'pose', label: 'Pose L2-03', text: 'leaning against a railing' },
      { kind: 'action', label: 'Action L1-04', text: 'reading a folded paper map' },
      { kind: 'scene', label: 'Scene L1-02', text: 'on a rainy harbour quay at dusk' },
    ],
    query: '7 1lvl5 2lvl3 1lvl4 1lvl2',
  };
  const outOfRange = {
    code: 'level_out_of_range',
    message: 'Outfit level 9 is out of range (valid levels: 1\u20133)',
    suggestion: 'use an Outfit level between 1 and 3, e.g. 1lvl5',
  };

  // Unbroken text far wider than the smallest window: a 400-character token.
  const token = 'q'.repeat(400);
  const longText = {
    prompt: 'Mira Voss, ' + token,
    parts: [
      { kind: 'subject', label: '7 · Mira Voss', text: 'Mira Voss' },
      { kind: 'outfit', label: 'Outfit L1-05', text: token },
    ],
    query: '7 1lvl5 ' + token,
  };
  const malformed = {
    code: 'malformed_module',
    message: 'malformed module `' + token + '` \u2014 expected NlvlM or N/M (e.g. 1lvl5 or 1/5)',
    suggestion: 'check ' + token,
  };

  const scenarios = {
    empty: { archive_status: notLoaded },
    query: { archive_status: loaded, compose_query: result },
    error: { archive_status: loaded, compose_query: { fail: outOfRange } },
    guide: { archive_status: notLoaded, 'plugin:store|get': [null, false] },
    long: { archive_status: loaded, compose_query: { fail: malformed }, random_compose: longText },
  };
  const base = {
    'plugin:app|version': '0.1.10',
    is_e2e_session: false,
    'plugin:store|load': 1,
    'plugin:store|get': [true, true],
    'plugin:store|set': null,
    'plugin:store|save': null,
    'plugin:updater|check': null,
    'plugin:clipboard-manager|write_text': null,
  };
  const answers = Object.assign({}, base, scenarios[scenarioName]);
  const calls = [];
  window.__bridgeCalls = calls;
  window.__QUORVANE_IPC__ = {
    invoke(command, args) {
      calls.push({ command, args });
      if (!(command in answers)) return Promise.reject('Command ' + command + ' not allowed by ACL');
      const value = answers[command];
      if (value && typeof value === 'object' && 'fail' in value) return Promise.reject(value.fail);
      return Promise.resolve(JSON.parse(JSON.stringify(value)));
    },
  };
}

