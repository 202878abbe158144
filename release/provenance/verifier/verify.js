// SPDX-License-Identifier: MIT
// node verify.js BUNDLE TRUSTED-ROOT FILE...
//
// Verifies, offline, the provenance of a release of salutation: BUNDLE,
// its signed statement, against TRUSTED-ROOT, the authorities that the
// release publishes, with @sigstore/verify; then that each FILE is one
// that the statement names, with the SHA-256 it gives. It requires an
// RFC 3161 time stamp from a trusted time-stamping authority (the
// library asks for none unless told), and asks for no transparency log;
// it holds the signing certificate to the release's identity and to code
// signing, and the statement to its types, which the library leaves to
// its caller, as it leaves the files. It ends with one line: what it
// verified, or what failed and why, and then exits 1.
'use strict'
const crypto = require('crypto')
const fs = require('fs')
const path = require('path')
const { bundleFromJSON } = require('@sigstore/bundle')
const { TrustedRoot } = require('@sigstore/protobuf-specs')
const { Verifier, toSignedEntity, toTrustMaterial } = require('@sigstore/verify')

// What the release's signing certificates and statements say they are.
const wanted = require('./package.json').config
const CODE_SIGNING = '1.3.6.1.5.5.7.3.3'

function fail (why) {
  process.stderr.write(`verify.js: ${why}\n`)
  process.exit(1)
}

function read (file, what) {
  try {
    return what(JSON.parse(fs.readFileSync(file, 'utf8')))
  } catch (error) {
    fail(`${file}: ${error.message}`)
  }
}

// The library matches the identity as a regular expression: anchored and
// escaped, it matches the identity alone.
function exactly (text) {
  return new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&') + '$')
}

// The subject that names the file: the one whose name ends the file's
// path, the longest such.
function subjectOf (subjects, file) {
  const given = file.split(path.sep).join('/')
  return subjects
    .filter(s => typeof s.name === 'string' && (given === s.name || given.endsWith('/' + s.name)))
    .sort((a, b) => b.name.length - a.name.length)[0]
}

function main () {
  const [bundlePath, rootPath, ...files] = process.argv.slice(2)
  if (!rootPath || files.length === 0) {
    process.stderr.write('usage: node verify.js BUNDLE TRUSTED-ROOT FILE...\n')
    process.exit(2)
  }
  const bundle = read(bundlePath, bundleFromJSON)
  const root = read(rootPath, TrustedRoot.fromJSON)
  if (bundle.content.$case !== 'dsseEnvelope') fail(`${bundlePath} holds no signed statement`)

  // Offline: no transparency log, no certificate transparency log, and
  // one time stamp at least, by which the certificate is judged.
  const verifier = new Verifier(toTrustMaterial(root), {
    tlogThreshold: 0, ctlogThreshold: 0, tsaThreshold: 1
  })
  const entity = toSignedEntity(bundle)
  try {
    verifier.verify(entity, { subjectAlternativeName: exactly(wanted.identity) })
  } catch (error) {
    const cause = error.cause ? ` (${error.cause.message})` : ''
    fail(`${bundlePath}: ${error.code || error.name}: ${error.message}${cause}`)
  }

  const material = bundle.verificationMaterial.content
  const certificate = new crypto.X509Certificate(material.$case === 'certificate'
    ? material.certificate.rawBytes
    : material.x509CertificateChain.certificates[0].rawBytes)
  if (!(certificate.keyUsage || []).includes(CODE_SIGNING)) {
    fail(`${bundlePath}: its signing certificate is not for code signing`)
  }
  const envelope = bundle.content.dsseEnvelope
  if (envelope.payloadType !== wanted.payloadType) {
    fail(`${bundlePath}: it signs ${envelope.payloadType}, not ${wanted.payloadType}`)
  }
  let statement
  try {
    statement = JSON.parse(envelope.payload.toString('utf8'))
  } catch (error) {
    fail(`${bundlePath}: its statement is no JSON: ${error.message}`)
  }
  for (const [field, type] of [['_type', wanted.statementType],
    ['predicateType', wanted.predicateType]]) {
    if (statement[field] !== type) {
      fail(`${bundlePath}: its statement's ${field} is ${statement[field]}, not ${type}`)
    }
  }

  const subjects = Array.isArray(statement.subject) ? statement.subject : []
  for (const file of files) {
    const subject = subjectOf(subjects, file)
    if (!subject) fail(`${file}: the statement names no such file`)
    let data
    try {
      data = fs.readFileSync(file)
    } catch (error) {
      fail(`${file}: ${error.message}`)
    }
    const digest = crypto.createHash('sha256').update(data).digest('hex')
    const said = subject.digest && subject.digest.sha256
    if (digest !== said) {
      fail(`${file}: its SHA-256 is ${digest}, and the statement gives ${subject.name} ${said}`)
    }
  }
  const stamped = entity.timestamps.find(t => t.$case === 'timestamp-authority')
  const when = stamped.timestamp.signingTime.toISOString()
  const one = files.length === 1
  process.stdout.write(`verify.js: verified ${one ? files[0] : files.length + ' files'}, as` +
    ` the statement signed by ${wanted.identity} and time-stamped ${when}` +
    ` gives ${one ? 'it' : 'them'}\n`)
}

main()
