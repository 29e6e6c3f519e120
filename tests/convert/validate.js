// Runs the Khronos glTF validator on each file named and prints one JSON line per file: its path,
// the counts of errors, warnings, infos and hints, and every message (code, severity, pointer).
//
//   node validate.js VALIDATOR_DIR FILE...
//
// VALIDATOR_DIR is the folder npm installed the gltf-validator package into (its node_modules).
// Exit 0 when every file was validated (whatever it holds), 1 when a file could not be read or
// the validator refused it, 2 when the validator is not there.
'use strict';
const fs = require('fs');
const path = require('path');

const [validatorDir, ...files] = process.argv.slice(2);
let validator;
try {
    validator = require(path.join(validatorDir, 'node_modules', 'gltf-validator'));
} catch (error) {
    console.error(`the glTF validator is not installed under ${validatorDir}: ${error.message}`);
    process.exit(2);
}

(async () => {
    let status = 0;
    for (const file of files) {
        try {
            const bytes = new Uint8Array(fs.readFileSync(file));
            const report = await validator.validateBytes(bytes, {
                uri: path.basename(file),
                maxIssues: 0,
                externalResourceFunction: () => Promise.reject(new Error('external resources are not followed')),
            });
            const issues = report.issues;
            console.log(JSON.stringify({
                file,
                validatorVersion: report.validatorVersion,
                errors: issues.numErrors,
                warnings: issues.numWarnings,
                infos: issues.numInfos,
                hints: issues.numHints,
                messages: issues.messages.map((m) => ({code: m.code, severity: m.severity, pointer: m.pointer || '', message: m.message})),
            }));
        } catch (error) {
            console.log(JSON.stringify({file, failure: String(error)}));
            status = 1;
        }
    }
    process.exit(status);
})();
