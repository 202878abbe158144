#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// validate.js SBOM...
// Each SBOM is CycloneDX 1.6 JSON that the CycloneDX project's own library
// (@cyclonedx/cyclonedx-library 7, which runs on Node 18 and ships the 1.6
// schema) takes strictly: no property that 1.6 does not define. And what
// the schema leaves unchecked holds too: each licence is an SPDX
// expression, each package URL parses and names its component, no bom-ref
// is used twice, and each dependency names a bom-ref. Says, for each, that
// it is valid, on standard output, or why not, on standard error; ends
// with 1 where any is not.
'use strict'
const fs = require('fs')
const { Spec, Validation, SPDX } = require('@cyclonedx/cyclonedx-library')
const { PackageURL } = require('packageurl-js')

const SPEC = '1.6'

// What the schema leaves to the writer: the first fault, or null.
function unchecked (bom) {
  const refs = new Set()
  const faults = []
  const walk = (components, where) => (components || []).forEach((component, at) => {
    const here = `${where}/${at}`
    const ref = component['bom-ref']
    if (ref !== undefined) {
      if (refs.has(ref)) faults.push(`${here}: the bom-ref ${ref} is used twice`)
      refs.add(ref)
    }
    for (const licence of component.licenses || []) {
      if (licence.expression !== undefined && !SPDX.isValidSpdxLicenseExpression(licence.expression)) {
        faults.push(`${here}: ${licence.expression} is no SPDX licence expression`)
      }
    }
    if (component.purl !== undefined) {
      let purl
      try {
        purl = PackageURL.fromString(component.purl)
      } catch (error) {
        faults.push(`${here}: ${component.purl} is no package URL: ${error.message}`)
      }
      if (purl && (purl.name !== component.name || purl.version !== component.version)) {
        faults.push(`${here}: the package URL ${component.purl} names ${purl.name}@${purl.version},` +
          ` and the component is ${component.name}@${component.version}`)
      }
    }
    walk(component.components, `${here}/components`)
  })
  if (bom.metadata && bom.metadata.component) walk([bom.metadata.component], '/metadata/component')
  walk(bom.components, '/components')
  for (const [at, dependency] of (bom.dependencies || []).entries()) {
    for (const ref of [dependency.ref, ...(dependency.dependsOn || [])]) {
      if (!refs.has(ref)) faults.push(`/dependencies/${at}: ${ref} is no component's bom-ref`)
    }
  }
  return faults.length ? faults[0] : null
}

function said (error) {
  const params = error.params || {}
  const more = params.allowedValues ? ` (${params.allowedValues.join(', ')})`
    : params.additionalProperty ? ` (${params.additionalProperty})` : ''
  return `${error.instancePath || '/'} ${error.message}${more}`
}

async function fault (path) {
  let text, bom
  try {
    text = fs.readFileSync(path, 'utf8')
    bom = JSON.parse(text)
  } catch (error) {
    return `cannot be read as JSON: ${error.message}`
  }
  if (bom.specVersion !== SPEC) return `its specVersion is ${JSON.stringify(bom.specVersion)}, not "${SPEC}"`
  const errors = await new Validation.JsonStrictValidator(Spec.Version.v1dot6).validate(text)
  if (errors !== null) return `not valid CycloneDX ${SPEC}: ${errors.map(said).join('; ')}`
  return unchecked(bom)
}

async function main (paths) {
  if (paths.length === 0) {
    process.stderr.write('usage: validate.js SBOM...\n')
    return 2
  }
  let status = 0
  for (const path of paths) {
    const found = await fault(path)
    if (found === null) {
      process.stdout.write(`${path}: valid CycloneDX ${SPEC}\n`)
    } else {
      process.stderr.write(`${path}: ${found}\n`)
      status = 1
    }
  }
  return status
}

main(process.argv.slice(2)).then(status => { process.exitCode = status }, error => {
  process.stderr.write(`validate.js: ${error instanceof Validation.MissingOptionalDependencyError
    ? `the schema needs ajv, ajv-formats and ajv-formats-draft2019: ${error.message}`
    : error.stack}\n`)
  process.exitCode = 1
})
